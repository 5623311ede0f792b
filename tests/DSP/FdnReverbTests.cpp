#include <gtest/gtest.h>

#include "DSP/FdnReverb.h"
#include "EngineRender.h"
#include "ReverbEngineChecks.h"
#include "ReverbMeasure.h"

#include <cmath>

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
