#include <gtest/gtest.h>

#include "AudioFileBytes.h"

#include "AllocationCounter.h"
#include "DSP/ConvolutionReverb.h"
#include "DSP/SplitConvolver.h"
#include "EngineRender.h"
#include "ReferenceConvolution.h"
#include "ReverbMeasure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

using Format = AudioFileFormat;

// An impulse response file made here with the framework's writers; 24-bit so small values survive.
juce::MemoryBlock writeIr (const juce::AudioBuffer<float>& ir, double sampleRate, Format format = Format::wav)
{
    return encodeAudioFile (ir, sampleRate, format, 24);
}

juce::AudioBuffer<float> clicks (int numChannels, int numSamples, std::initializer_list<int> positions)
{
    juce::AudioBuffer<float> ir (numChannels, numSamples);
    ir.clear();
    for (int ch = 0; ch < numChannels; ++ch)
        for (auto p : positions)
            ir.setSample (ch, p, 0.5f);
    return ir;
}

juce::AudioBuffer<float> noiseIr (int numChannels, double seconds, double sampleRate)
{
    juce::AudioBuffer<float> ir (numChannels, (int) (seconds * sampleRate));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto noise = whiteNoise ((size_t) ir.getNumSamples(), 20u + (unsigned) ch);
        ir.copyFrom (ch, 0, noise.data(), ir.getNumSamples());
    }
    return ir;
}

bool load (ConvolutionReverb& engine, const juce::MemoryBlock& bytes, const char* name = "ir.wav")
{
    return engine.loadFromMemory (bytes.getData(), bytes.getSize(), name);
}

// The response the engine plays: an impulse after silence long enough to clear the previous
// probe and any crossfade.
StereoSignal probe (ConvolutionReverb& engine, size_t numSamples)
{
    render (engine, silence ((size_t) (0.12 * rate)), blockSize);
    return render (engine, impulse (numSamples), blockSize);
}

bool same (const StereoSignal& a, const StereoSignal& b)
{
    for (size_t i = 0; i < a.left.size(); ++i)
        if (std::abs (a.left[i] - b.left[i]) > 1e-6f || std::abs (a.right[i] - b.right[i]) > 1e-6f)
            return false;
    return true;
}

// Waits for the framework's loader: probes until the response differs from `before` and holds.
StereoSignal playedResponse (ConvolutionReverb& engine, size_t numSamples, const StereoSignal& before)
{
    auto previous = probe (engine, numSamples);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        auto next = probe (engine, numSamples);
        if (same (next, previous) && ! same (next, before))
            return next;
        previous = std::move (next);
    }
    ADD_FAILURE() << "the shaped response never played";
    return previous;
}

struct Rig
{
    // Rendered faster than real time, so the tail's worker is waited for, as in offline rendering.
    explicit Rig (double sampleRate = rate, int maxBlockSize = blockSize)
    {
        engine.setNonRealtime (true);
        engine.prepare (sampleRate, maxBlockSize);
    }

    StereoSignal play (size_t numSamples)
    {
        last = playedResponse (engine, numSamples, last.left.size() == numSamples ? last : silence (numSamples));
        return last;
    }

    ConvolutionReverb engine;
    StereoSignal last;
};

size_t lastAbove (const std::vector<float>& x, float threshold)
{
    for (size_t i = x.size(); i-- > 0;)
        if (std::abs (x[i]) > threshold)
            return i;
    return 0;
}

size_t peakAfter (const std::vector<float>& x, size_t from)
{
    auto best = from;
    for (auto i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

using ReverbMeasure::decibels;
} // namespace

TEST (ConvolutionReverb, SizeDeclaresTheRateThatStretchesTheResponse)
{
    struct Case
    {
        float size;
        size_t expectedSecondClick;
    };
    const Case cases[] = { { 0.0f, 1200 }, { 50.0f, 2400 }, { 100.0f, 4800 } };
    Rig rig;
    ASSERT_TRUE (load (rig.engine, writeIr (clicks (1, 4000, { 0, 2400 }), rate)));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        rig.engine.setShape (c.size, 100.0f, false);
        const auto out = rig.play (8192);
        const auto second = peakAfter (out.left, 600);
        EXPECT_NEAR ((double) second, (double) c.expectedSecondClick, 3.0);
    }
}

TEST (ConvolutionReverb, LengthEnvelopesCutsAndFadesA3SecondResponse)
{
    Rig rig;
    ASSERT_TRUE (load (rig.engine, writeIr (noiseIr (1, 3.0, rate), rate)));
    rig.engine.setShape (50.0f, 50.0f, false);
    const auto out = rig.play ((size_t) (3.2 * rate)).left;

    // Cut at 1.4 times the 1.5 s target (84 dB down by then), with a fade over its last 256 samples.
    const auto end = (size_t) (2.1 * rate);
    const auto peak = std::abs (out[peakAfter (out, 0)]);
    EXPECT_GE (lastAbove (out, peak * 1e-6f), end - 256);
    EXPECT_LT (lastAbove (out, peak * 1e-6f), end);
    EXPECT_LT (ReverbMeasure::rms (out, end - 64, end), 0.4 * ReverbMeasure::rms (out, end - 512, end - 256));

    // An exponential reaching -60 dB at 1.5 s.
    const auto level = [&] (double t) { return ReverbMeasure::rms (out, (size_t) (t * rate), (size_t) ((t + 0.05) * rate)); };
    EXPECT_NEAR (decibels (level (0.75) / level (0.0)), -30.0, 2.0);
    EXPECT_NEAR (decibels (level (1.5) / level (0.0)), -60.0, 2.0);
}

TEST (ConvolutionReverb, LengthFrom99Point5LeavesTheResponseUncut)
{
    struct Case
    {
        float length;
        bool enveloped;
    };
    const Case cases[] = { { 100.0f, false }, { 99.5f, false }, { 99.4f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        Rig rig;
        ASSERT_TRUE (load (rig.engine, writeIr (noiseIr (1, 1.0, rate), rate)));
        rig.engine.setShape (50.0f, c.length, false);
        const auto out = rig.play ((size_t) rate).left;
        const auto tailDb = decibels (ReverbMeasure::rms (out, 43200, 48000) / ReverbMeasure::rms (out, 0, 4800));
        if (c.enveloped)
            EXPECT_LT (tailDb, -40.0);
        else
            EXPECT_NEAR (tailDb, 0.0, 1.5);
    }
}

TEST (ConvolutionReverb, VeryShortResponseIsEnvelopedOverItsOwnSamples)
{
    Rig rig;
    juce::AudioBuffer<float> ir (1, 10);
    for (int i = 0; i < 10; ++i)
        ir.setSample (0, i, (i % 2 == 0 ? 0.5f : -0.25f));
    ASSERT_TRUE (load (rig.engine, writeIr (ir, rate)));
    rig.engine.setShape (50.0f, 5.0f, false);
    const auto out = rig.play (64).left;

    // Target 0.05 s (the floor): the envelope barely moves over ten samples, and nothing is cut.
    const auto scale = out[0] / 0.5f;
    const auto k = -6.907755 / 0.05 / rate;
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (out[(size_t) i], scale * ir.getSample (0, i) * std::exp (i * k), 1e-4) << i;
    // The transforms leave rounding noise far below the response after its end.
    EXPECT_EQ (lastAbove (out, 1e-6f * std::abs (out[0])), 9u);
}

TEST (ConvolutionReverb, ReverseAndBackGivesTheStoredResponse)
{
    Rig rig;
    ASSERT_TRUE (load (rig.engine, writeIr (clicks (2, 3000, { 100, 2000 }), rate)));
    // Two clicks of one height: each must land on its own sample.
    const auto clickPositions = [] (const std::vector<float>& x) {
        return std::pair { peakAfter (std::vector<float> (x.begin(), x.begin() + 1500), 0), peakAfter (x, 1500) };
    };
    const auto forward = rig.play (4096);
    EXPECT_EQ (clickPositions (forward.left), std::pair (size_t { 100 }, size_t { 2000 }));

    rig.engine.setShape (50.0f, 100.0f, true);
    EXPECT_EQ (clickPositions (rig.play (4096).left), std::pair (size_t { 2999 - 2000 }, size_t { 2999 - 100 }));

    rig.engine.setShape (50.0f, 100.0f, false);
    EXPECT_TRUE (same (rig.play (4096), forward));
}

TEST (ConvolutionReverb, UnchangedShapeHandsOverOnce)
{
    Rig rig;
    ASSERT_TRUE (load (rig.engine, writeIr (clicks (1, 100, { 0 }), rate)));
    rig.engine.setShape (70.0f, 80.0f, true);
    const auto count = rig.engine.getHandOverCount();
    rig.engine.setShape (70.0f, 80.0f, true);
    rig.engine.reshape();
    EXPECT_EQ (rig.engine.getHandOverCount(), count);
    rig.engine.setShape (71.0f, 80.0f, true);
    EXPECT_EQ (rig.engine.getHandOverCount(), count + 1);
}

TEST (ConvolutionReverb, DecodesTheFirstTwoChannelsOfAnyFormat)
{
    struct Case
    {
        const char* name;
        Format format;
        int channels;
    };
    const Case cases[] = { { "wav, six channels", Format::wav, 6 }, { "aiff, stereo", Format::aiff, 2 }, { "flac, stereo", Format::flac, 2 }, { "wav, mono", Format::wav, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> ir (c.channels, 1000);
        ir.clear();
        for (int ch = 0; ch < c.channels; ++ch)
            ir.setSample (ch, 100 * (ch + 1), 0.5f);

        Rig rig;
        ASSERT_TRUE (load (rig.engine, writeIr (ir, rate, c.format)));
        const auto out = rig.play (2048);
        EXPECT_EQ (peakAfter (out.left, 0), 100u);
        // A mono response plays on both sides; otherwise the right side is the second channel.
        EXPECT_EQ (peakAfter (out.right, 0), c.channels == 1 ? 100u : 200u);
        EXPECT_LT (std::abs (out.left[300]) + std::abs (out.right[300]), 1e-6f) << "no third channel";
    }
}

TEST (ConvolutionReverb, KeepsTheFirst12Seconds)
{
    constexpr double lowRate = 8000.0;
    Rig rig (lowRate);
    ASSERT_TRUE (load (rig.engine, writeIr (noiseIr (1, 13.0, lowRate), lowRate)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (rig.engine.getCurrentIrSize() < 1000 && std::chrono::steady_clock::now() < deadline)
    {
        render (rig.engine, silence (blockSize), blockSize);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_EQ (rig.engine.getCurrentIrSize(), (int) (12 * lowRate));
}

TEST (ConvolutionReverb, FailedLoadsLeaveThePreviousResponse)
{
    const auto valid = writeIr (clicks (1, 500, { 50 }), rate);
    // Overwrites `size` bytes at `offset` past the start of the first chunk named `id`.
    const auto patch = [] (juce::MemoryBlock& bytes, const char* id, size_t offset, const void* with, size_t size) {
        auto* data = static_cast<char*> (bytes.getData());
        for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, id, 4) == 0)
                return (void) std::memcpy (data + i + offset, with, size);
        FAIL() << "no " << id << " chunk";
    };
    auto zeroRate = valid;
    const unsigned char zero[4] = {};
    patch (zeroRate, "fmt ", 12, zero, 4);
    auto nanRate = writeIr (clicks (1, 500, { 50 }), rate, Format::aiff);
    const unsigned char infinite[10] = { 0x7f, 0xff, 0xc0, 0, 0, 0, 0, 0, 0, 0 };
    patch (nanRate, "COMM", 16, infinite, 10);
    const auto noSamples = writeIr (juce::AudioBuffer<float> (1, 0), rate);
    // Found by the file fuzzer: a short file whose header claims a vast rate and data chunk had
    // 261 bytes allocate 800 MB.
    auto vastClaim = writeIr (clicks (1, 500, { 50 }), 3259264.0);
    const auto claimedBytes = (juce::uint32) 0xffff8000;
    patch (vastClaim, "data", 4, &claimedBytes, 4);
    // Found by the file fuzzer: an AIFF whose sample width the reader takes as four billion bits (a
    // negative 16-bit field), with a data chunk claiming room for a few such frames, spun the
    // reader for ever.
    auto wideSamples = writeIr (clicks (1, 500, { 50 }), rate, Format::aiff);
    const unsigned char wideBits[2] = { 0xfc, 0x18 }, roomyData[4] = { 0x80, 0x00, 0x00, 0x00 };
    patch (wideSamples, "COMM", 14, wideBits, 2);
    patch (wideSamples, "SSND", 4, roomyData, 4);
    // Found by the file fuzzer: an AIFF with no sound chunk reads its frames from the COMM chunk's
    // count, and 4-bit mono frames are zero bytes long: the reader divided by zero.
    auto narrowSamples = writeIr (clicks (1, 500, { 50 }), rate, Format::aiff);
    const unsigned char narrowBits[2] = { 0x00, 0x04 };
    patch (narrowSamples, "COMM", 14, narrowBits, 2);
    patch (narrowSamples, "SSND", 0, "ssnd", 4);
    // Found by the file fuzzer: a broadcast-metadata chunk claiming 4 GB had the reader allocate it.
    auto vastMetadata = valid;
    const unsigned char bextClaim[12] = { 'b', 'e', 'x', 't', 0xf0, 0xff, 0xff, 0xff, 'e', 'e', 'e', 'e' };
    vastMetadata.append (bextClaim, sizeof (bextClaim));
    const juce::MemoryBlock garbage ("not an audio file at all", 24);
    // Found by the file fuzzer: a broken FLAC stream (96 kHz, stereo, endless) whose decoder meets a
    // second stream header while it reads, so the reader's rate and channels change mid-read. Such a
    // change to a low rate had the loader allocate 10 GB for the resampled copy.
    const unsigned char twoHeaders[] = {
        0x46, 0x4f, 0x00, 0x00, 0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00,
        0x00, 0x00, 0x39, 0x00, 0x00, 0x39, 0x17, 0x70, 0x02, 0xf0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0x00, 0x63, 0xe8, 0xf4, 0xaf, 0x32, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x02, 0xf0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0x00, 0x63, 0xe8, 0xf4, 0xaf, 0x32, 0x56, 0x00, 0x00, 0x15, 0x51, 0x43, 0x00, 0x00, 0x00,
        0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x0b, 0xb9, 0xd0, 0x6c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = { { "empty", {} }, { "garbage", garbage }, { "sample rate 0", zeroRate }, { "sample rate not finite", nanRate }, { "no samples", noSamples }, { "sample rate and data beyond any recorder's", vastClaim },
                           // Found by the file fuzzer: thousands of channels kept the reader busy for minutes.
                           { "more channels than any response", writeIr (clicks (65, 500, { 50 }), rate) },
                           { "stream header changing while it reads", { twoHeaders, sizeof (twoHeaders) } },
                           { "samples wider than any format's", wideSamples },
                           { "samples narrower than a byte", narrowSamples },
                           { "a metadata chunk claiming more than the file holds", vastMetadata },
                           // Found by the file fuzzer: the framework names discrete channels by
                           // numbers its own type cannot hold from the 128th on.
                           { "more channels than the framework names", writeIr (clicks (200, 500, { 50 }), rate) } };

    Rig rig;
    ASSERT_TRUE (load (rig.engine, valid, "first.wav"));
    rig.engine.setIrPath ("/irs/first.wav");
    const auto before = rig.play (1024);
    const auto handOvers = rig.engine.getHandOverCount();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (rig.engine.loadFromMemory (c.bytes.getData(), c.bytes.getSize(), "second.wav"));
        const auto stored = rig.engine.getStoredIr();
        EXPECT_EQ (stored.name, "first.wav");
        EXPECT_EQ (stored.path, "/irs/first.wav");
        EXPECT_EQ (stored.data, valid);
        EXPECT_EQ (rig.engine.getHandOverCount(), handOvers);
    }
    EXPECT_FALSE (rig.engine.loadFromFile (juce::File ("/nonexistent/ir.wav")));
    EXPECT_TRUE (same (probe (rig.engine, 1024), before));

    ConvolutionReverb largest;
    auto cutShort = valid;
    patch (cutShort, "data", 4, &claimedBytes, 4);
    EXPECT_TRUE (load (largest, cutShort)) << "a recording whose sound data was cut short";
    EXPECT_TRUE (load (largest, writeIr (clicks (1, 500, { 50 }), 768000.0))) << "the highest rate files are made at";
    EXPECT_TRUE (load (largest, writeIr (clicks (64, 500, { 50 }), rate))) << "a seventh-order ambisonic response";
}

TEST (ConvolutionReverb, LoadFromFileTakesTheFileNameAndPath)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("room", ".flac");
    ASSERT_TRUE (file.replaceWithData (writeIr (clicks (2, 200, { 10 }), rate, Format::flac).getData(),
                                       writeIr (clicks (2, 200, { 10 }), rate, Format::flac).getSize()));
    ConvolutionReverb engine;
    EXPECT_TRUE (engine.loadFromFile (file));
    EXPECT_EQ (engine.getIrName(), file.getFileName());
    EXPECT_EQ (engine.getIrPath(), file.getFullPathName());

    engine.clear();
    EXPECT_FALSE (engine.isReady());
    EXPECT_TRUE (engine.getIrName().isEmpty());
    EXPECT_TRUE (engine.getStoredIr().data.isEmpty());
    file.deleteFile();
}

TEST (ConvolutionReverb, NoDryInputWhileTheFirstResponseLoads)
{
    ConvolutionReverb engine;
    engine.setNonRealtime (true);
    engine.prepare (rate, blockSize);
    const auto input = whiteNoise (blockSize, 30);

    // A single click 100 ms late: anything in step with the input is the placeholder's dry pass.
    ASSERT_TRUE (load (engine, writeIr (clicks (1, 9600, { 4800 }), rate)));
    std::vector<float> history;
    bool wet = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! wet && std::chrono::steady_clock::now() < deadline)
    {
        auto left = input, right = input;
        engine.process (left.data(), right.data(), blockSize);
        EXPECT_LT (std::abs (ReverbMeasure::correlation (left, input)), 0.3);
        wet = ReverbMeasure::rms (left, 0, left.size()) > 1e-4;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_TRUE (wet);
}

namespace
{
juce::AudioBuffer<float> decode (const juce::MemoryBlock& bytes)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    juce::AudioBuffer<float> ir ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&ir, 0, ir.getNumSamples(), 0, true, true);
    return ir;
}

// Renders in blocks of blockLength, or of random lengths from 1 to maxRandom when blockLength is 0.
template <typename Engine>
StereoSignal renderInBlocks (Engine& engine, StereoSignal signal, int blockLength, int maxRandom)
{
    juce::Random random (7);
    for (size_t start = 0; start < signal.left.size();)
    {
        const auto wanted = blockLength > 0 ? blockLength : 1 + random.nextInt (maxRandom);
        const auto n = (int) std::min ((size_t) wanted, signal.left.size() - start);
        engine.process (signal.left.data() + start, signal.right.data() + start, n);
        start += (size_t) n;
    }
    return signal;
}

StereoSignal noiseBurst (size_t numSamples, size_t burst)
{
    auto s = silence (numSamples);
    const auto left = whiteNoise (burst, 41), right = whiteNoise (burst, 42);
    std::copy (left.begin(), left.end(), s.left.begin());
    std::copy (right.begin(), right.end(), s.right.begin());
    return s;
}

double errorDb (const StereoSignal& actual, const StereoSignal& expected)
{
    float peak = 0.0f, error = 0.0f;
    for (size_t i = 0; i < expected.left.size(); ++i)
    {
        peak = std::max ({ peak, std::abs (expected.left[i]), std::abs (expected.right[i]) });
        error = std::max ({ error, std::abs (actual.left[i] - expected.left[i]), std::abs (actual.right[i] - expected.right[i]) });
    }
    return decibels (std::max (error, 1e-30f) / peak);
}

// Ids of this process's threads that carry one of the names, as the system knows them: the engine
// names its threads, and other tests' threads come and go in the same process.
std::set<std::string> threadsNamed (std::initializer_list<std::string_view> names)
{
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        if (std::find (names.begin(), names.end(), name) != names.end())
            ids.insert (task.path().filename().string());
    }
    return ids;
}

// The engine's threads: its loader (with the framework convolution's queue thread, which keeps the
// loader's name: its own is too long) and its tails' workers.
int engineThreadCount() { return (int) threadsNamed ({ "Vantiro loader", "Vantiro tail" }).size(); }

// Threads end a little after they are told to, and a new one shows its name only once it runs;
// waits for the count to come to `expected`.
int engineThreadCountSettlingTo (
    int expected, const std::function<void()>& meanwhile = [] {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (engineThreadCount() != expected && std::chrono::steady_clock::now() < deadline)
    {
        meanwhile();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return engineThreadCount();
}

size_t liveHeapBytes()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Processes silence until the engine plays a response of `numSamples` (at most 10 s).
bool waitUntilPlaying (ConvolutionReverb& engine, int numSamples)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (engine.getCurrentIrSize() != numSamples && std::chrono::steady_clock::now() < deadline)
    {
        render (engine, silence (blockSize), blockSize);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    render (engine, silence ((size_t) (0.06 * rate)), blockSize); // past the fade
    return engine.getCurrentIrSize() == numSamples;
}
} // namespace

TEST (ConvolutionReverb, SoundsAsTheFrameworkConvolutionAlone)
{
    struct Case
    {
        const char* name;
        double seconds;
        int channels;
        double fileRate, processRate;
        float size;
        double limitDb;
    };
    const Case cases[] = {
        { "0.1 s mono", 0.1, 1, 48000.0, 48000.0, 50.0f, -90.0 },
        { "3 s stereo", 3.0, 2, 48000.0, 48000.0, 50.0f, -90.0 },
        { "3 s mono, stretched", 3.0, 1, 48000.0, 48000.0, 70.0f, -60.0 },
        { "3 s stereo, 44.1 kHz file", 3.0, 2, 44100.0, 48000.0, 50.0f, -60.0 },
        // 24 s: a 12 s file at size 100, at a low rate to keep the reference quick.
        { "24 s stereo", 12.0, 2, 8000.0, 8000.0, 100.0f, -60.0 },
    };
    const int blockLengths[] = { 512, 64, 1000, 0 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = writeIr (noiseIr (c.channels, c.seconds, c.fileRate), c.fileRate);
        const auto factor = std::pow (2.0, (c.size - 50.0) / 50.0);
        const auto input = noiseBurst ((size_t) ((c.seconds * factor + 0.1) * c.processRate), (size_t) (0.02 * c.processRate));

        ReferenceConvolution reference (ImpulseResponseShaping::shape (decode (bytes), c.fileRate, c.size, 100.0f, false),
                                        c.processRate, blockSize);
        const auto expected = render (reference, input, blockSize);

        // Shaped before preparing: `prepare` builds the response, so it plays from the first block.
        ConvolutionReverb engine;
        engine.setNonRealtime (true);
        engine.setShape (c.size, 100.0f, false);
        ASSERT_TRUE (load (engine, bytes));
        engine.prepare (c.processRate, blockSize);

        for (const auto length : blockLengths)
        {
            SCOPED_TRACE (length);
            engine.reset();
            // 1000 is longer than the prepared 512: the engine must work it in pieces.
            EXPECT_LT (errorDb (renderInBlocks (engine, input, length, blockSize), expected), c.limitDb);
        }
    }
}

// Hosts' longest blocks get a longer head, so the split moves with them.
TEST (ConvolutionReverb, SpikesEitherSideOfTheSplitLandOnTheirSamples)
{
    for (const auto block : { blockSize, 4096 })
    {
        SCOPED_TRACE (block);
        const auto split = SplitConvolver::headLength (block);
        juce::AudioBuffer<float> ir (2, 20000);
        ir.clear();
        const int leftSpikes[] = { split - 1, split }, rightSpikes[] = { 100, 15000 };
        for (int i = 0; i < 2; ++i)
        {
            ir.setSample (0, leftSpikes[i], 0.5f);
            ir.setSample (1, rightSpikes[i], 0.5f);
        }
        Rig rig (rate, block);
        ASSERT_TRUE (load (rig.engine, writeIr (ir, rate)));
        ASSERT_TRUE (waitUntilPlaying (rig.engine, 20000));

        // Normalised: 0.125 over the root of a channel's energy (two spikes of 0.5).
        const auto spike = 0.5f * 0.125f / std::sqrt (0.5f);
        const auto out = renderInBlocks (rig.engine, impulse (20500), 0, block);
        for (const auto* channel : { &out.left, &out.right })
        {
            const auto& spikes = channel == &out.left ? leftSpikes : rightSpikes;
            for (size_t i = 0; i < channel->size(); ++i)
            {
                const auto isSpike = (int) i == spikes[0] || (int) i == spikes[1];
                EXPECT_NEAR ((*channel)[i], isSpike ? spike : 0.0f, 1e-5f) << i;
            }
        }
    }
}

TEST (ConvolutionReverb, OnlyAResponseLongerThanTheHeadStartsATail)
{
    const auto threadsWhilePlaying = [] (int numSamples) {
        Rig rig;
        EXPECT_TRUE (load (rig.engine, writeIr (clicks (2, numSamples, { 0 }), rate)));
        EXPECT_TRUE (waitUntilPlaying (rig.engine, numSamples));
        return engineThreadCount();
    };
    const auto tiny = threadsWhilePlaying (10);
    EXPECT_EQ (threadsWhilePlaying (SplitConvolver::headSamples), tiny);
    EXPECT_GT (threadsWhilePlaying (48000), tiny);
}

TEST (ConvolutionReverb, SwappingResponsesWhilePlayingFadesWithoutAClick)
{
    // A steady tone through a response and then through its negative: switching at once would jump
    // by twice the tone's level. Both are longer than the head, so the tails take part.
    auto negative = clicks (2, 10000, { 0 });
    negative.applyGain (-1.0f);
    Rig rig;
    ASSERT_TRUE (load (rig.engine, writeIr (clicks (2, 6000, { 0 }), rate)));
    ASSERT_TRUE (waitUntilPlaying (rig.engine, 6000));

    std::vector<float> out;
    double phase = 0.0;
    const auto playTone = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<float> left (blockSize), right (blockSize);
            for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 200.0 / rate)
                left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (phase);
            rig.engine.process (left.data(), right.data(), blockSize);
            out.insert (out.end(), left.begin(), left.end());
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    };
    const auto largestStep = [&] (size_t from) {
        double largest = 0.0;
        for (auto i = from + 2; i < out.size(); ++i)
            largest = std::max (largest, (double) std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
        return largest;
    };

    playTone (40);
    const auto steady = largestStep (0);
    const auto swapFrom = out.size();
    ASSERT_TRUE (load (rig.engine, writeIr (negative, rate)));
    for (int tries = 0; tries < 2000 && rig.engine.getCurrentIrSize() != 10000; ++tries)
        playTone (1);
    playTone (20);
    ASSERT_EQ (rig.engine.getCurrentIrSize(), 10000);
    EXPECT_LT (largestStep (swapFrom), 4.0 * steady);
}

TEST (ConvolutionReverb, ManyLoadsAndClearsLeaveNoThreadAndNoMemory)
{
    const auto before = engineThreadCount();
    {
        ConvolutionReverb engine;
        engine.setNonRealtime (true);
        engine.prepare (rate, blockSize);
        // Prepared, the engine runs its loader and nothing else.
        const auto prepared = before + 1;
        EXPECT_EQ (engineThreadCountSettlingTo (prepared), prepared);
        const auto bytes = writeIr (noiseIr (2, 0.5, rate), rate);
        const auto keepPlaying = [&] { render (engine, silence (blockSize), blockSize); };
        const auto cycle = [&] {
            ASSERT_TRUE (load (engine, bytes));
            ASSERT_TRUE (waitUntilPlaying (engine, 24000));
            engine.clear();
            keepPlaying();
        };

        cycle();
        EXPECT_EQ (engineThreadCountSettlingTo (prepared, keepPlaying), prepared);
        const auto heap = liveHeapBytes();
        for (int i = 0; i < 20; ++i)
            cycle();
        EXPECT_EQ (engineThreadCountSettlingTo (prepared, keepPlaying), prepared);
        EXPECT_LT ((double) liveHeapBytes() - (double) heap, 256.0 * 1024.0);
    }
    EXPECT_EQ (engineThreadCountSettlingTo (before), before);
}

// A host may prepare many times in a row (rate and block size changes); each prepare builds the
// response afresh, and the one it replaces must be freed, however quickly the next prepare comes.
TEST (ConvolutionReverb, PreparingAgainAndAgainKeepsNoOldResponse)
{
    ConvolutionReverb engine;
    engine.prepare (rate, blockSize);
    ASSERT_TRUE (load (engine, writeIr (noiseIr (2, 0.5, rate), rate)));
    engine.prepare (rate, blockSize);
    const auto heap = liveHeapBytes();
    for (int i = 0; i < 40; ++i)
        engine.prepare (rate, blockSize);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_LT ((double) liveHeapBytes() - (double) heap, 256.0 * 1024.0);
    EXPECT_EQ (engine.getCurrentIrSize(), 24000);
}

TEST (ConvolutionReverb, ProcessAllocatesNothing)
{
    for (const auto offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        ConvolutionReverb engine;
        engine.setNonRealtime (offline);
        engine.prepare (rate, blockSize);
        long allocations = 0;
        const auto play = [&] (int blocks, int length) {
            for (int b = 0; b < blocks; ++b)
            {
                std::vector<float> left (4096, 0.1f), right (4096, -0.1f);
                AllocationCounter scope;
                engine.process (left.data(), right.data(), length);
                allocations += scope.count();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        };
        // Loading, fading from one response to another, a block four times the prepared size, clearing.
        ASSERT_TRUE (load (engine, writeIr (noiseIr (2, 1.0, rate), rate)));
        play (200, blockSize);
        ASSERT_TRUE (load (engine, writeIr (noiseIr (1, 0.5, rate), rate)));
        play (200, blockSize);
        play (5, 4 * blockSize);
        engine.clear();
        play (5, blockSize);
        EXPECT_EQ (allocations, 0);
    }
}

TEST (ConvolutionReverb, ALateTailInRealTimeLosesOnlyTheTailAndIsCounted)
{
    // Blocks come far faster than real time and not flagged offline: the audio thread waits for the
    // tail's worker only while it is ahead of the wall clock, and whatever it drops must be clean.
    const auto bytes = writeIr (noiseIr (2, 12.0, rate), rate);
    ConvolutionReverb realtime, offline;
    offline.setNonRealtime (true);
    for (auto* engine : { &realtime, &offline })
    {
        engine->setShape (100.0f, 100.0f, false);
        ASSERT_TRUE (load (*engine, bytes));
        engine->prepare (rate, blockSize);
    }
    const auto response = ImpulseResponseShaping::atProcessingRate (
        ImpulseResponseShaping::shape (decode (bytes), rate, 100.0f, 100.0f, false), rate);
    juce::AudioBuffer<float> headResponse (2, SplitConvolver::headSamples);
    for (int ch = 0; ch < 2; ++ch)
        headResponse.copyFrom (ch, 0, response, ch, 0, SplitConvolver::headSamples);
    SplitConvolver headOnly (headResponse, rate, blockSize);

    const auto input = noiseBurst ((size_t) (3.0 * rate), (size_t) (3.0 * rate));
    const auto exact = render (offline, input, blockSize);
    const auto actual = render (realtime, input, blockSize);
    auto head = input;
    for (size_t start = 0; start < head.left.size(); start += blockSize)
    {
        const float* in[] = { input.left.data() + start, input.right.data() + start };
        float* out[] = { head.left.data() + start, head.right.data() + start };
        headOnly.process (in, out, (int) std::min ((size_t) blockSize, head.left.size() - start), TailConvolver::waitForever);
    }

    // Quantum by quantum, the output is either the whole sound or the head's part alone: however
    // late the tail's worker runs, it never plays what they made of overwritten input.
    const auto matches = [&] (const StereoSignal& expected, size_t from) {
        for (auto i = from; i < from + TailConvolver::quantum; ++i)
            if (std::abs (actual.left[i] - expected.left[i]) > 1e-4f || std::abs (actual.right[i] - expected.right[i]) > 1e-4f)
                return false;
        return true;
    };
    juce::int64 dropped = 0;
    for (size_t q = 0; q + TailConvolver::quantum <= input.left.size(); q += TailConvolver::quantum)
    {
        if (matches (exact, q))
            continue;
        EXPECT_TRUE (matches (head, q)) << "garbage at sample " << q;
        ++dropped;
    }
    // Each late cycle silences one quantum's tail (a quantum whose tail share is below the
    // tolerance cannot be told apart).
    EXPECT_LE (dropped, realtime.getLateCycleCount());
    EXPECT_EQ (offline.getLateCycleCount(), 0);
}

namespace
{
// How a host calls: blocks of blockLength, burstBlocks of them back to back, each burst when the
// audio of the ones before has played out in real time (1: paced block by block).
struct Pacing
{
    const char* name;
    int blockLength, burstBlocks;
};

// A host that falls behind (this thread descheduled on a loaded machine) carries on from where it
// is, as a real one does: it never makes up lost time with a burst of blocks that are already late.
StereoSignal renderPaced (ConvolutionReverb& engine, StereoSignal signal, const Pacing& pacing)
{
    using Clock = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (pacing.blockLength / rate));
    auto due = Clock::now();
    size_t block = 0;
    for (size_t start = 0; start < signal.left.size(); start += (size_t) pacing.blockLength, ++block)
    {
        if (block % (size_t) pacing.burstBlocks == 0)
        {
            std::this_thread::sleep_until (due);
            due = std::max (due, Clock::now());
        }
        const auto n = (int) std::min ((size_t) pacing.blockLength, signal.left.size() - start);
        engine.process (signal.left.data() + start, signal.right.data() + start, n);
        due += blockDuration;
    }
    return signal;
}

// A response of `seconds` at 48 kHz, shaped before preparing so that it plays from the first block.
void loadLong (ConvolutionReverb& engine, const juce::MemoryBlock& bytes, double seconds, int maxBlockSize)
{
    engine.setShape (seconds > 12.0 ? 100.0f : 50.0f, 100.0f, false);
    ASSERT_TRUE (load (engine, bytes));
    engine.prepare (rate, maxBlockSize);
    ASSERT_GT (engine.getCurrentIrSize(), SplitConvolver::headLength (maxBlockSize));
}

juce::MemoryBlock longResponseFile (double seconds)
{
    // Files hold 12 s at most: 24 s is a 12 s file stretched at size 100.
    return writeIr (noiseIr (2, std::min (seconds, 12.0), rate), rate);
}

// A quarter second of noise and the first 1.5 s of its reverb: past the tail's longest partitions.
StereoSignal longResponseProbe() { return noiseBurst ((size_t) (1.5 * rate), (size_t) (0.25 * rate)); }

StereoSignal renderOffline (const juce::MemoryBlock& bytes, double seconds, const StereoSignal& input)
{
    ConvolutionReverb offline;
    offline.setNonRealtime (true);
    loadLong (offline, bytes, seconds, blockSize);
    return render (offline, input, blockSize);
}

// A host that processes ahead hands over bursts far faster than real time; the tail's answers are
// then waited for while the audio produced is ahead of the wall clock, so nothing is dropped.
void expectNoPacingLosesTheTail (double seconds)
{
    const Pacing pacings[] = {
        { "paced", 256, 1 },
        { "bursts of 8", 256, 8 },
        { "bursts of 32", 256, 32 },
        { "bursts of 128", 256, 128 },
        { "bursts of 8 blocks of 1024", 1024, 8 },
        { "4096-sample blocks paced", 4096, 1 },
    };
    const auto bytes = longResponseFile (seconds);
    const auto input = longResponseProbe();
    const auto expected = renderOffline (bytes, seconds, input);

    ConvolutionReverb engine;
    for (const auto& pacing : pacings)
    {
        SCOPED_TRACE (pacing.name);
        loadLong (engine, bytes, seconds, pacing.blockLength);
        const auto lateBefore = engine.getLateCycleCount();
        EXPECT_LT (errorDb (renderPaced (engine, input, pacing), expected), -90.0);
        EXPECT_EQ (engine.getLateCycleCount(), lateBefore);
    }
}

std::set<std::string> tailWorkers() { return threadsNamed ({ "Vantiro tail" }); }
} // namespace

TEST (ConvolutionReverb, NoHostPacingLosesA6SecondTail) { expectNoPacingLosesTheTail (6.0); }

TEST (ConvolutionReverb, NoHostPacingLosesA24SecondTail) { expectNoPacingLosesTheTail (24.0); }

// The framework's wrapper resets from the host's processing thread: a reset only forgets, starts
// and stops no thread, allocates nothing, and the next block plays head and tail in time.
TEST (ConvolutionReverb, ResetWhilePlayingIsLightAndThePlayingGoesOn)
{
    const auto bytes = longResponseFile (24.0);
    const auto input = longResponseProbe();
    const auto expected = renderOffline (bytes, 24.0, input);
    ConvolutionReverb engine;
    loadLong (engine, bytes, 24.0, 256);

    std::set<std::string> workersBefore, workersAfter;
    long allocations = -1;
    juce::int64 lateBefore = 0;
    StereoSignal played;
    std::thread audio ([&] {
        // Mid-sound, with the tail's worker busy with it.
        renderPaced (engine, noiseBurst ((size_t) (0.3 * rate), (size_t) (0.3 * rate)), { "paced", 256, 1 });
        workersBefore = tailWorkers();
        {
            AllocationCounter scope;
            engine.reset();
            allocations = scope.count();
        }
        workersAfter = tailWorkers();
        lateBefore = engine.getLateCycleCount();
        played = renderPaced (engine, input, { "paced", 256, 1 });
    });
    audio.join();

    EXPECT_FALSE (workersBefore.empty());
    EXPECT_EQ (workersAfter, workersBefore);
    EXPECT_EQ (allocations, 0);
    EXPECT_LT (errorDb (played, expected), -90.0);
    EXPECT_EQ (engine.getLateCycleCount(), lateBefore);
}
