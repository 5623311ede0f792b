#include <gtest/gtest.h>

#include "DSP/HallReverb.h"
#include "EngineRender.h"
#include "ReverbEngineChecks.h"
#include "ReverbMeasure.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;

HallReverb::Params plainDecay (float decaySeconds)
{
    HallReverb::Params p;
    p.decay = decaySeconds;
    p.damping = 0.0f;
    p.bassMult = 1.0f;
    return p;
}

using ReverbMeasure::decibels;
} // namespace

TEST (HallReverb, FreshEnginesRenderIdentically)
{
    const auto input = StereoSignal { whiteNoise (24000, 1), whiteNoise (24000, 2) };
    HallReverb a, b;
    a.prepare (rate);
    b.prepare (rate);
    EXPECT_EQ (render (a, input).left, render (b, input).left);
}

TEST (HallReverb, OutputDoesNotDependOnTheBlockSize)
{
    // How the host cuts the audio into blocks must not be heard, at any rate and size: the lowest
    // rate with the smallest size brings the lines closest to their own writes.
    struct Case
    {
        double rate;
        float size;
    };
    const Case cases[] = { { 8000.0, 0.0f }, { 48000.0, 60.0f }, { 192000.0, 100.0f } };
    for (const auto& [sampleRate, size] : cases)
    {
        SCOPED_TRACE (sampleRate);
        HallReverb::Params params;
        params.size = size;
        params.modDepth = 100.0f;
        const auto input = StereoSignal { whiteNoise ((size_t) sampleRate, 8), whiteNoise ((size_t) sampleRate, 9) };
        // C++17 lambdas cannot capture a structured binding (clang refuses): the rate by copy.
        const auto renderInBlocks = [&, caseRate = sampleRate] (int blockSize) {
            HallReverb hall;
            hall.prepare (caseRate);
            hall.setParameters (params);
            return render (hall, input, blockSize);
        };

        const auto reference = renderInBlocks (512);
        for (const auto blockSize : { 1, 3, 61, 64, 65, 1000, 4096 })
        {
            SCOPED_TRACE (blockSize);
            const auto out = renderInBlocks (blockSize);
            float largestDifference = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
                largestDifference = std::max ({ largestDifference, std::abs (out.left[i] - reference.left[i]),
                                                std::abs (out.right[i] - reference.right[i]) });
            EXPECT_EQ (largestDifference, 0.0f);
        }
    }
}

TEST (HallReverb, DecayAt1kHzFollowsRevDecay)
{
    // At 0.5 s the diffusers' own ring (about a third of a second) adds to the measured decay.
    struct Case
    {
        float decay;
        double maxRatio;
    };
    const Case cases[] = { { 0.5f, 1.15 }, { 1.0f, 1.05 }, { 2.5f, 1.05 }, { 5.0f, 1.05 }, { 10.0f, 1.05 } };
    double previous = 0.0;
    for (const auto& [decay, maxRatio] : cases)
    {
        SCOPED_TRACE (decay);
        const auto t30 = impulseBandT30<HallReverb> (plainDecay (decay), rate, 1000.0);
        EXPECT_GE (t30, 0.75 * decay);
        EXPECT_LE (t30, maxRatio * decay);
        EXPECT_GT (t30, previous);
        previous = t30;
    }
}

TEST (HallReverb, BandDecays)
{
    struct Case
    {
        const char* name;
        double centreHz;
        HallReverb::Params changed;
        double minRatio, maxRatio;
    };
    auto bass = plainDecay (2.0f);
    bass.bassMult = 2.5f;
    auto damped = plainDecay (2.0f);
    damped.damping = 100.0f;
    const Case cases[] = {
        { "bass multiply lengthens 250 Hz", 250.0, bass, 1.5, 3.0 },
        { "damping shortens 4 kHz", 4000.0, damped, 0.0, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ratio = impulseBandT30<HallReverb> (c.changed, rate, c.centreHz) / impulseBandT30<HallReverb> (plainDecay (2.0f), rate, c.centreHz);
        EXPECT_GT (ratio, c.minRatio);
        EXPECT_LT (ratio, c.maxRatio);
    }
}

TEST (HallReverb, FreezeHoldsTheTailAndReleaseResumesTheDecay)
{
    auto params = plainDecay (0.5f);
    params.early = 0.0f;
    HallReverb hall;
    hall.prepare (rate);
    hall.setParameters (params);
    // Frozen, new input must not reach the output (early reflections are off) once the freeze
    // has faded in.
    const auto response = freezeAndRelease (hall, rate);
    EXPECT_EQ (response.newInputDifference, 0.0f);
    // Damping still eats the highs of the held noise, but nothing like the 360 dB an unfrozen
    // 0.5 s decay would lose here.
    EXPECT_GT (response.heldDb, -20.0);
    EXPECT_LT (response.releasedDb, -40.0);
}

TEST (HallReverb, EarlyReflectionsAtZeroLeaveTheOutputButStillFeedTheNetwork)
{
    auto withEarly = plainDecay (2.0f);
    withEarly.early = 100.0f;
    auto withoutEarly = withEarly;
    withoutEarly.early = 0.0f;
    const auto a = renderImpulse<HallReverb> (withEarly, rate, 2.0);
    const auto b = renderImpulse<HallReverb> (withoutEarly, rate, 2.0);

    std::vector<float> difference (a.left.size());
    for (size_t i = 0; i < difference.size(); ++i)
        difference[i] = a.left[i] - b.left[i];

    // The reflections sound in the first 80 ms ...
    EXPECT_GT (decibels (ReverbMeasure::rms (difference, 0, 3840) / ReverbMeasure::rms (b.left, 0, 3840)), -6.0);
    // ... and the late tails agree, so the network heard the same input either way.
    const auto lateStart = (size_t) (1.2 * rate);
    EXPECT_LT (decibels (ReverbMeasure::rms (difference, lateStart, difference.size())
                         / ReverbMeasure::rms (b.left, lateStart, b.left.size())),
               -60.0);
}

TEST (HallReverb, MonoInputGivesDecorrelatedChannels)
{
    EXPECT_LT (std::abs (monoNoiseTailCorrelation<HallReverb> (rate)), 0.2);
}

TEST (HallReverb, NonFiniteParametersFallBackToDefaults)
{
    const auto nan = std::nanf ("");
    const auto inf = INFINITY;
    const HallReverb::Params broken { nan, inf, -inf, nan, nan, inf, nan, -inf };
    EXPECT_EQ (renderImpulse<HallReverb> (broken, rate, 0.5).left, renderImpulse<HallReverb> (HallReverb::Params {}, rate, 0.5).left);
}
