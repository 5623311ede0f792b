#include <gtest/gtest.h>

#include "DSP/FdnReverb.h"
#include "EngineRender.h"
#include "ReverbEngineChecks.h"
#include "ReverbMeasure.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

FdnReverb::Params plainDecay (float decaySeconds)
{
    FdnReverb::Params p;
    p.decay = decaySeconds;
    p.damping = 0.0f;
    return p;
}
} // namespace

TEST (FdnReverb, FreshEnginesRenderIdentically)
{
    const auto input = StereoSignal { whiteNoise (24000, 1), whiteNoise (24000, 2) };
    FdnReverb a, b;
    a.prepare (rate);
    b.prepare (rate);
    EXPECT_EQ (render (a, input).right, render (b, input).right);
}

TEST (FdnReverb, DecayAt1kHzFollowsRevDecay)
{
    double previous = 0.0;
    for (const auto decay : { 0.5f, 1.0f, 2.5f, 5.0f, 10.0f })
    {
        SCOPED_TRACE (decay);
        const auto t30 = impulseBandT30<FdnReverb> (plainDecay (decay), rate, 1000.0);
        EXPECT_GE (t30, 0.75 * decay);
        EXPECT_LE (t30, 1.05 * decay);
        EXPECT_GT (t30, previous);
        previous = t30;
    }
}

TEST (FdnReverb, DampingShortensThe4kHzBand)
{
    auto damped = plainDecay (2.0f);
    damped.damping = 100.0f;
    EXPECT_LT (impulseBandT30<FdnReverb> (damped, rate, 4000.0) / impulseBandT30<FdnReverb> (plainDecay (2.0f), rate, 4000.0), 0.5);
}

TEST (FdnReverb, FreezeHoldsTheTailAndReleaseResumesTheDecay)
{
    FdnReverb fdn;
    fdn.prepare (rate);
    fdn.setParameters (plainDecay (0.5f));
    // Frozen, new input still runs through the diffusers but never reaches the output.
    const auto response = freezeAndRelease (fdn, rate);
    EXPECT_EQ (response.newInputDifference, 0.0f);
    // Damping still eats the highs of the held noise, but nothing like the 360 dB an unfrozen
    // 0.5 s decay would lose here.
    EXPECT_GT (response.heldDb, -20.0);
    EXPECT_LT (response.releasedDb, -40.0);
}

TEST (FdnReverb, MonoInputGivesDecorrelatedChannels)
{
    EXPECT_LT (std::abs (monoNoiseTailCorrelation<FdnReverb> (rate)), 0.2);
}

TEST (FdnReverb, NonFiniteParametersFallBackToDefaults)
{
    const auto nan = std::nanf ("");
    const FdnReverb::Params broken { nan, INFINITY, -INFINITY, nan };
    EXPECT_EQ (renderImpulse<FdnReverb> (broken, rate, 0.5).left, renderImpulse<FdnReverb> (FdnReverb::Params {}, rate, 0.5).left);
}

namespace
{
// A render of the engine as it was before it worked in SIMD lanes and passes (up to the size change
// at 90 ms; from there on, since size and freeze ramp, as it was when they began to), kept in
// tests/fixtures/FdnReference.bin: every fourth frame (left, right, 32-bit little-endian floats)
// of each rate's render in each way of cutting it into blocks, in the order below. The engine's
// output depends on the block size by design (the modulation ramps across each block), so every
// way has its own render. Rewrite it only on purpose, with
//   VantiroTests --gtest_also_run_disabled_tests --gtest_filter='*WriteReferenceRender*'
constexpr double referenceRates[] = { 44100.0, 48000.0, 96000.0 };
enum class Blocks
{
    one,
    sixtyFour,
    fiveTwelve,
    random
};
constexpr Blocks referenceBlocks[] = { Blocks::one, Blocks::sixtyFour, Blocks::fiveTwelve, Blocks::random };
constexpr size_t referenceStride = 4;
constexpr double referenceSeconds = 0.18;

const char* referencePath() { return VANTIRO_SOURCE_DIR "/tests/fixtures/FdnReference.bin"; }

std::vector<int> blockSizes (Blocks blocks, size_t numSamples)
{
    std::vector<int> sizes;
    std::mt19937 generator (5);
    std::uniform_int_distribution<int> randomSize (1, 1100);
    for (size_t done = 0; done < numSamples;)
    {
        const auto wanted = blocks == Blocks::one ? 1 : blocks == Blocks::sixtyFour ? 64
                                                    : blocks == Blocks::fiveTwelve  ? 512
                                                                                    : randomSize (generator);
        sizes.push_back ((int) std::min ((size_t) wanted, numSamples - done));
        done += (size_t) sizes.back();
    }
    return sizes;
}

// Noise, an impulse and a burst on one side under typical settings with deep modulation; then a
// larger, darker, longer room; then freeze with new input arriving.
StereoSignal referenceRender (double sampleRate, Blocks blocks)
{
    const auto n = (size_t) (referenceSeconds * sampleRate);
    const auto at = [sampleRate] (double seconds) { return (size_t) (seconds * sampleRate); };
    auto signal = silence (n);
    const auto noiseL = whiteNoise (n, 11), noiseR = whiteNoise (n, 12);
    for (size_t i = 0; i < at (0.02); ++i)
    {
        signal.left[i] = noiseL[i];
        signal.right[i] = noiseR[i];
    }
    signal.left[at (0.06)] = 1.0f;
    for (size_t i = at (0.1); i < at (0.11); ++i)
        signal.right[i] = noiseR[i];
    for (size_t i = at (0.15); i < at (0.16); ++i)
        signal.left[i] = noiseL[i];

    FdnReverb fdn;
    fdn.prepare (sampleRate);
    size_t start = 0;
    for (const auto size : blockSizes (blocks, n))
    {
        const auto seconds = (double) start / sampleRate;
        fdn.setParameters (seconds < 0.09 ? FdnReverb::Params { 40.0f, 1.8f, 35.0f, 70.0f }
                                          : FdnReverb::Params { 75.0f, 6.0f, 60.0f, 100.0f });
        fdn.freeze = seconds >= 0.14;
        fdn.process (signal.left.data() + start, signal.right.data() + start, size);
        start += (size_t) size;
    }
    return signal;
}

std::vector<float> referenceFrames (const StereoSignal& render)
{
    std::vector<float> frames;
    for (size_t i = 0; i < render.left.size(); i += referenceStride)
    {
        frames.push_back (render.left[i]);
        frames.push_back (render.right[i]);
    }
    return frames;
}
} // namespace

TEST (FdnReverb, DISABLED_WriteReferenceRender)
{
    std::ofstream file (referencePath(), std::ios::binary | std::ios::trunc);
    for (const auto sampleRate : referenceRates)
        for (const auto blocks : referenceBlocks)
        {
            const auto frames = referenceFrames (referenceRender (sampleRate, blocks));
            file.write (reinterpret_cast<const char*> (frames.data()), (std::streamsize) (frames.size() * sizeof (float)));
        }
    ASSERT_TRUE (file.good());
}

TEST (FdnReverb, RendersEqualTheReferenceAtEveryRateAndBlockSize)
{
    std::ifstream file (referencePath(), std::ios::binary);
    ASSERT_TRUE (file.good()) << referencePath();
    for (const auto sampleRate : referenceRates)
        for (const auto blocks : referenceBlocks)
        {
            SCOPED_TRACE (sampleRate);
            SCOPED_TRACE ((int) blocks);
            const auto frames = referenceFrames (referenceRender (sampleRate, blocks));
            std::vector<float> expected (frames.size());
            file.read (reinterpret_cast<char*> (expected.data()), (std::streamsize) (expected.size() * sizeof (float)));
            ASSERT_TRUE (file.good());

            // Equal within -120 dB of the render's peak; the largest difference is reported too.
            float peak = 0.0f, largestDifference = 0.0f;
            for (size_t i = 0; i < frames.size(); ++i)
            {
                peak = std::max (peak, std::abs (expected[i]));
                largestDifference = std::max (largestDifference, std::abs (frames[i] - expected[i]));
            }
            ASSERT_GT (peak, 0.01f);
            EXPECT_LE (largestDifference, peak * 1.0e-6f) << "peak " << peak;
        }
    EXPECT_EQ (file.peek(), std::char_traits<char>::eof());
}

TEST (FdnReverb, SkippedSilenceLeavesTheModulationWhereProcessingItWould)
{
    // A chain that skips its silent blocks: the oscillators must still move on, block by block.
    FdnReverb::Params params;
    params.modDepth = 100.0f;
    FdnReverb processed, skipped;
    for (auto* fdn : { &processed, &skipped })
    {
        fdn->prepare (rate);
        fdn->setParameters (params);
    }
    std::mt19937 generator (3);
    std::uniform_int_distribution<int> blockSize (1, 1024);
    std::vector<float> left (1024), right (1024);
    for (int block = 0; block < 200; ++block)
    {
        const auto n = blockSize (generator);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        processed.process (left.data(), right.data(), n);
        skipped.skip (n);
    }

    const auto input = StereoSignal { whiteNoise (24000, 13), whiteNoise (24000, 14) };
    EXPECT_EQ (render (processed, input, 300).left, render (skipped, input, 300).left);
}
