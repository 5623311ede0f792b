#include "ConvolutionReverb.h"

#include "DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double maxIrSeconds = 12.0;
// The highest rate audio files are made at. A header may claim any rate, and 12 s at a claimed rate
// of millions per second would have a few hundred bytes allocate and resample gigabytes.
constexpr double maxIrSampleRate = 768000.0;
// Only the first two channels play, but the reader walks every channel of each frame: a header
// claiming thousands of them kept a load busy for minutes. 64 holds any ambisonic response.
constexpr unsigned int maxIrFileChannels = 64;
// The framework's WAV and AIFF readers step through whole frames of whole bytes into a fixed
// buffer: a header whose frame is under a byte divides by zero, one whose frame does not fit spins
// for ever. Responses are made at 8 to 32 bits, or as 64-bit floats.
constexpr unsigned int minIrBitsPerSample = 8;
constexpr unsigned int maxIrBitsPerSample = 64;

// The framework's WAV and AIFF readers copy some metadata chunks whole into a block the size their
// header claims, so a few bytes claiming a 4 GB chunk allocate 4 GB (and write through a null
// block where that fails). Only the sound data may claim more than the file holds: recordings cut
// short and files written as a stream do.
bool claimsChunkBeyondItsBytes (const char* bytes, size_t size)
{
    const auto riff = size >= 12 && (std::memcmp (bytes, "RIFF", 4) == 0 || std::memcmp (bytes, "RF64", 4) == 0);
    const auto aiff = size >= 12 && std::memcmp (bytes, "FORM", 4) == 0;
    if (! riff && ! aiff)
        return false;

    const auto* soundId = riff ? "data" : "SSND";
    for (size_t pos = 12; pos + 8 <= size;)
    {
        const auto length = riff ? juce::ByteOrder::littleEndianInt (bytes + pos + 4)
                                 : juce::ByteOrder::bigEndianInt (bytes + pos + 4);
        const auto body = pos + 8;
        if (length > size - body)
            return std::memcmp (bytes + pos, soundId, 4) != 0;
        // Chunks start on even bytes.
        pos = body + length + (length & 1);
    }
    return false;
}

// A new response fades in over 50 ms, as the framework convolution's crossfade does.
constexpr double fadeSeconds = 0.05;
} // namespace

ConvolutionReverb::ConvolutionReverb()
{
    formatManager.registerBasicFormats();
}

ConvolutionReverb::~ConvolutionReverb()
{
    release();
}

void ConvolutionReverb::prepare (double newSampleRate, int newMaxBlockSize)
{
    const juce::ScopedLock lock (irLock);
    loader.cancel();
    discardAll();

    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, newMaxBlockSize);
    dry.setSize (2, maxBlockSize);
    faded.setSize (2, maxBlockSize);
    fadeSamples = std::max (1, (int) std::floor (fadeSeconds * sampleRate));
    deadline.prepare (sampleRate);

    prepared = true;
    loader.start();
    if (irBuffer.getNumSamples() > 0)
    {
        built = false;
        reshapeLocked (true);
    }
}

void ConvolutionReverb::reset()
{
    // As the framework's reset: the fade ends with the new response in full.
    if (fadeSamplesLeft > 0)
        endFade();
    if (current != nullptr)
        current->reset();
    deadline.reset();
}

void ConvolutionReverb::release()
{
    const juce::ScopedLock lock (irLock);
    loader.cancel();
    discardAll();
    loader.stop();
    prepared = false;
}

void ConvolutionReverb::process (float* left, float* right, int numSamples) noexcept
{
    // A host may send more than it announced: the pieces never outgrow the prepared buffers.
    const auto pieceSize = std::max (1, maxBlockSize);
    const auto tailDeadline = nonRealtime.load() ? TailConvolver::waitForever : deadline.next (numSamples);
    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (pieceSize, numSamples - done);
        processPiece (left + done, right + done, n, tailDeadline);
        done += n;
    }

    if (silenceIfNotFinite (left, right, numSamples))
        reset();
}

void ConvolutionReverb::processPiece (float* left, float* right, int numSamples,
                                      TailConvolver::Clock::time_point tailDeadline) noexcept
{
    if (! irReady.load())
        retireAll();
    else if (fadeSamplesLeft == 0)
        takeHandOver();

    if (current == nullptr)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    dry.copyFrom (0, 0, left, numSamples);
    dry.copyFrom (1, 0, right, numSamples);
    const float* input[] = { dry.getReadPointer (0), dry.getReadPointer (1) };
    float* output[] = { left, right };
    auto late = current->process (input, output, numSamples, tailDeadline);

    if (fadeSamplesLeft > 0)
    {
        float* old[] = { faded.getWritePointer (0), faded.getWritePointer (1) };
        if (previous != nullptr)
            late += previous->process (input, old, numSamples, tailDeadline);
        else
            faded.clear (0, numSamples);

        const auto begun = fadeSamples - fadeSamplesLeft;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto gain = std::min (1.0f, (float) (begun + i + 1) / (float) fadeSamples);
                output[ch][i] = old[ch][i] + gain * (output[ch][i] - old[ch][i]);
            }

        fadeSamplesLeft -= std::min (fadeSamplesLeft, numSamples);
        if (fadeSamplesLeft == 0)
            endFade();
    }

    if (late > 0)
        lateCycles.fetch_add (late, std::memory_order_relaxed);
}

void ConvolutionReverb::takeHandOver() noexcept
{
    if (auto* next = loader.take (current != nullptr ? 1 : 0))
    {
        previous = current;
        current = next;
        fadeSamplesLeft = fadeSamples;
    }
}

void ConvolutionReverb::endFade() noexcept
{
    loader.retire (previous);
    previous = nullptr;
    fadeSamplesLeft = 0;
}

void ConvolutionReverb::retireAll() noexcept
{
    endFade();
    loader.retire (current);
    current = nullptr;
}

void ConvolutionReverb::discardAll()
{
    // Freed here, not handed to the loader: a host preparing again and again would outrun the
    // loader's freeing and overflow the queue the audio thread gives back through.
    delete previous;
    delete current;
    previous = current = nullptr;
    fadeSamplesLeft = 0;
}

bool ConvolutionReverb::loadFromMemory (const void* data, size_t numBytes, const juce::String& name)
{
    if (data == nullptr || numBytes == 0 || claimsChunkBeyondItsBytes (static_cast<const char*> (data), numBytes))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (
        formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, numBytes, false)));

    // Bytes from a dropped file or someone else's project: a header that claims no audio, or a
    // rate that is zero, negative, not a number or beyond any recorder's, or more channels or wider
    // samples than any response has, is not an impulse response.
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > maxIrFileChannels
        || reader->bitsPerSample < minIrBitsPerSample || reader->bitsPerSample > maxIrBitsPerSample
        || reader->lengthInSamples < 1
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0 || reader->sampleRate > maxIrSampleRate)
        return false;

    const auto limit = std::floor (reader->sampleRate * maxIrSeconds);
    const auto keep = std::min ((double) reader->lengthInSamples, limit);
    if (keep < 1.0 || keep > (double) std::numeric_limits<int>::max())
        return false;

    const auto numSamples = (int) keep;
    const auto numChannels = reader->numChannels <= 2 ? (int) reader->numChannels : 2;

    // A broken FLAC stream can make the decoder meet another stream header while it reads, and the
    // reader then changes its rate and channels under us: samples read under two headers are not a
    // response, and a rate that shrank would size the resampled copy from the wrong one.
    const auto fileRate = reader->sampleRate;
    const auto fileChannels = reader->numChannels;
    juce::AudioBuffer<float> decoded (numChannels, numSamples);
    if (! reader->read (&decoded, 0, numSamples, 0, true, numChannels == 2)
        || ! juce::exactlyEqual (reader->sampleRate, fileRate) || reader->numChannels != fileChannels)
        return false;

    // A float file can hold a NaN or an infinity, and one such sample in a response makes every
    // sample convolved with it one too: such a file is as corrupt as any other.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = decoded.getReadPointer (channel);
        if (! std::all_of (samples, samples + numSamples, [] (float x) { return std::isfinite (x); }))
            return false;
    }

    const juce::ScopedLock lock (irLock);
    irBuffer = std::move (decoded);
    irSampleRate = fileRate;
    irFileData.replaceAll (data, numBytes);
    irName = name;
    irPath = {};
    built = false;
    reshapeLocked (false);
    return true;
}

bool ConvolutionReverb::loadFromFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;

    // Under one hold of the lock, so nobody sees the new name with the old path.
    const juce::ScopedLock lock (irLock);
    if (! loadFromMemory (bytes.getData(), bytes.getSize(), file.getFileName()))
        return false;
    irPath = file.getFullPathName();
    return true;
}

void ConvolutionReverb::clear()
{
    const juce::ScopedLock lock (irLock);
    irReady.store (false);
    loader.cancel();
    irBuffer.setSize (0, 0);
    irSampleRate = 0.0;
    irFileData.reset();
    built = false;
    irName = {};
    irPath = {};
}

void ConvolutionReverb::setShape (float newSize, float newLength, bool newReverse)
{
    const juce::ScopedLock lock (irLock);
    size = newSize;
    length = newLength;
    reverse = newReverse;
    reshapeLocked (false);
}

void ConvolutionReverb::reshape()
{
    const juce::ScopedLock lock (irLock);
    reshapeLocked (false);
}

void ConvolutionReverb::reshapeLocked (bool installNow)
{
    if (! prepared || irBuffer.getNumSamples() < 1 || irSampleRate <= 0.0)
        return;

    const auto s = std::clamp (size, 0.0f, 100.0f);
    const auto L = std::clamp (length, 5.0f, 100.0f);
    if (built && juce::approximatelyEqual (s, builtSize) && juce::approximatelyEqual (L, builtLength)
        && reverse == builtReverse)
        return;

    auto shaped = ImpulseResponseShaping::shape (irBuffer, irSampleRate, s, L, reverse);
    if (installNow)
    {
        // `prepare`: nothing plays beside it, so the response plays from its first block, unfaded.
        current = ConvolutionLoader::build (shaped, sampleRate, maxBlockSize).release();
    }
    else
    {
        loader.request (std::move (shaped), sampleRate, maxBlockSize);
    }
    ++handOverCount;

    builtSize = s;
    builtLength = L;
    builtReverse = reverse;
    built = true;
    irReady.store (true);
}

juce::String ConvolutionReverb::getIrName() const
{
    const juce::ScopedLock lock (irLock);
    return irName;
}

juce::String ConvolutionReverb::getIrPath() const
{
    const juce::ScopedLock lock (irLock);
    return irPath;
}

void ConvolutionReverb::setIrPath (const juce::String& path)
{
    const juce::ScopedLock lock (irLock);
    irPath = path;
}

ConvolutionReverb::StoredIr ConvolutionReverb::getStoredIr() const
{
    const juce::ScopedLock lock (irLock);
    return { irFileData, irName, irPath };
}

int ConvolutionReverb::getHandOverCount() const
{
    const juce::ScopedLock lock (irLock);
    return handOverCount;
}
