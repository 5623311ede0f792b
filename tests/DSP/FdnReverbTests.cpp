#include <gtest/gtest.h>

#include "DSP/FdnReverb.h"
#include "EngineRender.h"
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

double bandDecay (const FdnReverb::Params& params, double centreHz)
{
    const auto out = renderImpulse<FdnReverb> (params, rate, params.decay * 1.3 + 0.5);
    return ReverbMeasure::octaveBandT30 (out.left, rate, centreHz);
}

using ReverbMeasure::decibels;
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
        const auto t30 = bandDecay (plainDecay (decay), 1000.0);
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
    EXPECT_LT (bandDecay (damped, 4000.0) / bandDecay (plainDecay (2.0f), 4000.0), 0.5);
}

TEST (FdnReverb, FreezeHoldsTheTailAndReleaseResumesTheDecay)
{
    FdnReverb fdn;
    fdn.prepare (rate);
    fdn.setParameters (plainDecay (0.5f));
    render (fdn, StereoSignal { whiteNoise (24000, 3), whiteNoise (24000, 4) });

    // Frozen, new input still runs through the diffusers but never reaches the output.
    fdn.freeze = true;
    auto twin = fdn;
    const auto frozen = render (fdn, silence ((size_t) (3 * rate)));
    const auto frozenWithInput = render (twin, StereoSignal { whiteNoise ((size_t) (3 * rate), 5), whiteNoise ((size_t) (3 * rate), 6) });
    EXPECT_EQ (frozen.left, frozenWithInput.left);

    const auto start = ReverbMeasure::rms (frozen.left, 0, 4800);
    const auto end = ReverbMeasure::rms (frozen.left, frozen.left.size() - 4800, frozen.left.size());
    // Damping still eats the highs of the held noise, but nothing like the 360 dB an unfrozen
    // 0.5 s decay would lose here.
    EXPECT_GT (decibels (end / start), -20.0);

    fdn.freeze = false;
    const auto released = render (fdn, silence ((size_t) rate));
    EXPECT_LT (decibels (ReverbMeasure::rms (released.left, 43200, 48000) / end), -40.0);
}

TEST (FdnReverb, MonoInputGivesDecorrelatedChannels)
{
    FdnReverb fdn;
    fdn.prepare (rate);
    const auto noise = whiteNoise ((size_t) (3 * rate), 7);
    const auto out = render (fdn, StereoSignal { noise, noise });
    const std::vector<float> left (out.left.begin() + 24000, out.left.end());
    const std::vector<float> right (out.right.begin() + 24000, out.right.end());
    EXPECT_LT (std::abs (ReverbMeasure::correlation (left, right)), 0.2);
}

TEST (FdnReverb, NonFiniteParametersFallBackToDefaults)
{
    const auto nan = std::nanf ("");
    const FdnReverb::Params broken { nan, INFINITY, -INFINITY, nan };
    EXPECT_EQ (renderImpulse<FdnReverb> (broken, rate, 0.5).left, renderImpulse<FdnReverb> (FdnReverb::Params {}, rate, 0.5).left);
}
