#include "ConvolutionReverb.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double maxIrSeconds = 12.0;

// Framework convolution crossfades between responses over 50 ms.
constexpr double crossfadeSeconds = 0.05;
} // namespace

ConvolutionReverb::ConvolutionReverb()
{
    formatManager.registerBasicFormats();
}

void ConvolutionReverb::prepare (double newSampleRate, int maxBlockSize)
{
    const juce::ScopedLock lock (irLock);
    sampleRate = newSampleRate;
    convolver.prepare ({ sampleRate, (juce::uint32) std::max (1, maxBlockSize), 2 });

    // Preparing runs every hand-over still queued, so only a convolver that never got one is
    // still on its placeholder.
    playingShaped = handOverCount > 0;
    placeholderSize = convolver.getCurrentIRSize();
    crossfadeSamplesLeft = (int) std::ceil (crossfadeSeconds * sampleRate) + 1;

    prepared = true;
    if (irBuffer.getNumSamples() > 0)
    {
        built = false;
        reshapeLocked();
    }
}

void ConvolutionReverb::reset()
{
    convolver.reset();
}

void ConvolutionReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    if (! irReady.load())
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);

    if (! playingShaped)
    {
        block.clear();
        convolver.process (juce::dsp::ProcessContextReplacing<float> (block));
        block.clear();

        if (convolver.getCurrentIRSize() != placeholderSize)
        {
            crossfadeSamplesLeft -= numSamples;
            playingShaped = crossfadeSamplesLeft <= 0;
        }
        return;
    }

    convolver.process (juce::dsp::ProcessContextReplacing<float> (block));
}

bool ConvolutionReverb::loadFromMemory (const void* data, size_t numBytes, const juce::String& name)
{
    if (data == nullptr || numBytes == 0)
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (
        formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, numBytes, false)));

    // Bytes from a dropped file or someone else's project: a header that claims no audio, or a
    // rate that is zero, negative or not a number, is not an impulse response.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
        return false;

    const auto limit = std::floor (reader->sampleRate * maxIrSeconds);
    const auto keep = std::min ((double) reader->lengthInSamples, limit);
    if (keep < 1.0 || keep > (double) std::numeric_limits<int>::max())
        return false;

    const auto numSamples = (int) keep;
    const auto numChannels = reader->numChannels <= 2 ? (int) reader->numChannels : 2;

    juce::AudioBuffer<float> decoded (numChannels, numSamples);
    if (! reader->read (&decoded, 0, numSamples, 0, true, numChannels == 2))
        return false;

    const juce::ScopedLock lock (irLock);
    irBuffer = std::move (decoded);
    irSampleRate = reader->sampleRate;
    irFileData.replaceAll (data, numBytes);
    irName = name;
    irPath = {};
    built = false;
    reshapeLocked();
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
    reshapeLocked();
}

void ConvolutionReverb::reshape()
{
    const juce::ScopedLock lock (irLock);
    reshapeLocked();
}

void ConvolutionReverb::reshapeLocked()
{
    if (! prepared || irBuffer.getNumSamples() < 1 || irSampleRate <= 0.0)
        return;

    const auto s = std::clamp (size, 0.0f, 100.0f);
    const auto L = std::clamp (length, 5.0f, 100.0f);
    if (built && juce::approximatelyEqual (s, builtSize) && juce::approximatelyEqual (L, builtLength)
        && reverse == builtReverse)
        return;

    // Declaring the copy at irSampleRate / factor makes the convolver's resampling stretch it by factor.
    const auto factor = std::pow (2.0, ((double) s - 50.0) / 50.0);
    const auto declaredRate = irSampleRate / factor;

    juce::AudioBuffer<float> shaped (irBuffer);
    if (reverse)
        shaped.reverse (0, shaped.getNumSamples());

    if (L < 99.5f)
    {
        const auto numSamples = shaped.getNumSamples();
        const auto target = std::max (0.05, (double) L / 100.0 * (numSamples * factor / irSampleRate));
        const auto keep = 1.4 * target * irSampleRate / factor;
        const auto n = std::min (keep < 16.0 ? 16 : (int) std::min (keep, (double) numSamples), numSamples);

        if (n >= 1)
        {
            // Reaches -60 dB at the target length of the stretched response.
            const auto k = -6.907755 / target * factor / irSampleRate;
            for (int ch = 0; ch < shaped.getNumChannels(); ++ch)
            {
                auto* samples = shaped.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                    samples[i] *= (float) std::exp ((double) i * k);
            }

            if (n < numSamples)
            {
                shaped.setSize (shaped.getNumChannels(), n, true);

                const auto m = std::min (n / 4, 256);
                if (m > 1)
                    for (int ch = 0; ch < shaped.getNumChannels(); ++ch)
                    {
                        auto* samples = shaped.getWritePointer (ch, n - m);
                        for (int j = 0; j < m; ++j)
                            samples[j] *= 1.0f - (float) j / (float) m;
                    }
            }
        }
    }

    // A response must differ in length from the convolver's placeholder impulse, or the audio
    // thread could not tell when it plays; trailing zeros change nothing audible.
    const auto minimumSamples = (int) std::ceil ((placeholderSize + 1) * declaredRate / sampleRate) + 1;
    if (shaped.getNumSamples() < minimumSamples)
        shaped.setSize (shaped.getNumChannels(), minimumSamples, true, true);

    convolver.loadImpulseResponse (std::move (shaped), declaredRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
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
