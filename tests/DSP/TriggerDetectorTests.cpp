/*
 * Feeds tones, bursts and silence to a TriggerDetector and checks the two curves it writes, wet
 * and send, and the gain, envelope and gate state behind them. render calls process one sample at
 * a time and reads the getters after each call, so an index in one Curves vector means the same
 * instant in the others. Level drives the gain, and the mode and effective depth turn the gain
 * into the curves: duck and gate move wet, inverse moves send. The gate's trigger shape also runs
 * through states, starting at a rising edge.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "AllocationCounter.h"
#include "DSP/TriggerDetector.h"
#include "SignalMeasure.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double rate = 48000.0;

struct Curves
{
    std::vector<float> wet, send, monitor, gain, envelope; // gain and envelope after each sample
    std::vector<int> state;
};

// Threshold, attack, release and the detection filters keep their defaults; the tests count on a
// threshold of -30 dB and an attack of 5 ms.
TriggerDetector::Params settings (int mode, int shape, float holdMs = 80.0f)
{
    TriggerDetector::Params p;
    p.mode = mode;
    p.gateShape = shape;
    p.holdMs = holdMs;
    return p;
}

// Runs sample by sample so the gain and the envelope can be followed as they move.
Curves render (TriggerDetector& detector, const std::vector<float>& input, float effectiveDepth)
{
    Curves c;
    const auto n = input.size();
    // -1 is outside the 0 to 1 expected of the curves, so a wet or send sample that process left
    // unwritten would fail the checks.
    c.wet.assign (n, -1.0f);
    c.send.assign (n, -1.0f);
    c.monitor.assign (n, -1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        detector.process (&input[i], 1, effectiveDepth, &c.monitor[i], 1, &c.wet[i], &c.send[i]);
        c.gain.push_back (detector.getGain());
        c.envelope.push_back (detector.getEnvelope());
        c.state.push_back (detector.getGateState());
    }
    return c;
}

// Parameters go in before prepare, so the detector starts at these settings instead of moving to
// them: a closed gate has to read 0 from its very first sample.
TriggerDetector prepared (const TriggerDetector::Params& p, double sampleRate = rate)
{
    TriggerDetector detector;
    detector.setParameters (p);
    detector.prepare (sampleRate);
    return detector;
}

// A 1 kHz tone well above the -30 dB threshold, followed by silence.
std::vector<float> burst (int burstSamples, int totalSamples)
{
    // A cycle is 48 samples, so the burst lengths used, 960, 2400 and 4800, end on a whole cycle
    // and add no click. The tone is made for 48 kHz; a detector prepared at 44.1 kHz hears it at
    // about 919 Hz.
    auto signal = SignalMeasure::sine (totalSamples, 1000.0, rate, 0.5f);
    std::fill (signal.begin() + burstSamples, signal.end(), 0.0f);
    return signal;
}
}

TEST (TriggerDetector, CurvesOfEveryMode)
{
    enum Input
    {
        silence,
        loud
    };
    struct Case
    {
        const char* name;
        int mode;
        int shape;
        Input input;
        float depth;
        float wet;
        float send;
    };
    // With a loud input the gain goes to 1 and in silence to 0. Duck gives wet = 1 - gain * depth,
    // so depth 0.4 leaves 0.6 when loud. Gate gives 1 - depth + gain * depth, so the same 0.6
    // appears in silence. Inverse leaves wet at 1 and lowers send to 0.6 when loud.
    const Case cases[] = {
        { "duck, silence", TriggerDetector::duck, 0, silence, 1.0f, 1.0f, 1.0f },
        { "duck, loud", TriggerDetector::duck, 0, loud, 1.0f, 0.0f, 1.0f },
        { "duck, loud, depth 0.4", TriggerDetector::duck, 0, loud, 0.4f, 0.6f, 1.0f },
        { "duck, loud, depth 0", TriggerDetector::duck, 0, loud, 0.0f, 1.0f, 1.0f },
        { "gate, silence", TriggerDetector::gate, 0, silence, 1.0f, 0.0f, 1.0f },
        { "gate, silence, depth 0.4", TriggerDetector::gate, 0, silence, 0.4f, 0.6f, 1.0f },
        { "gate, loud", TriggerDetector::gate, 0, loud, 1.0f, 1.0f, 1.0f },
        { "gate, loud, depth 0", TriggerDetector::gate, 0, loud, 0.0f, 1.0f, 1.0f },
        { "gate trigger shape, silence", TriggerDetector::gate, 1, silence, 1.0f, 0.0f, 1.0f },
        { "inverse, silence", TriggerDetector::inverse, 0, silence, 1.0f, 1.0f, 1.0f },
        { "inverse, loud", TriggerDetector::inverse, 0, loud, 1.0f, 1.0f, 0.0f },
        { "inverse, loud, depth 0.4", TriggerDetector::inverse, 0, loud, 0.4f, 1.0f, 0.6f },
        { "inverse, loud, depth 0", TriggerDetector::inverse, 0, loud, 0.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto detector = prepared (settings (c.mode, c.shape));
        const auto input = c.input == loud ? SignalMeasure::sine (9600, 1000.0, rate, 0.5f) : std::vector<float> (9600);
        const auto out = render (detector, input, c.depth);

        // Silence and depth 0 hold their value on every sample; a loud input settles within 200 ms.
        const auto exact = c.input == silence || juce::exactlyEqual (c.depth, 0.0f);
        for (size_t i = exact ? 0 : out.wet.size() - 1; i < out.wet.size(); ++i)
        {
            EXPECT_NEAR (out.wet[i], c.wet, exact ? 0.0f : 1.0e-3f) << "sample " << i;
            EXPECT_NEAR (out.send[i], c.send, exact ? 0.0f : 1.0e-3f) << "sample " << i;
        }
        if (c.input == silence)
        {
            EXPECT_EQ (out.envelope.back(), 0.0f);
        }
    }
}

TEST (TriggerDetector, ModeShapeAndSwitchChangesMoveTheCurvesThroughTheSmoothing)
{
    // Under a loud input, each change would move a curve by its full depth in one sample; instead
    // the curve moves at the attack's pace, then follows the new setting exactly.
    struct Side
    {
        int mode, shape;
        float depth;
    };
    struct Case
    {
        const char* name;
        Side from, to;
    };
    using D = TriggerDetector;
    const Case cases[] = {
        { "duck to gate", { D::duck, D::follow, 1.0f }, { D::gate, D::follow, 1.0f } },
        { "gate to duck", { D::gate, D::follow, 1.0f }, { D::duck, D::follow, 1.0f } },
        { "inverse to duck", { D::inverse, D::follow, 1.0f }, { D::duck, D::follow, 1.0f } },
        { "gate follow to trigger", { D::gate, D::follow, 1.0f }, { D::gate, D::trigger, 1.0f } },
        { "duck, trigger switched on", { D::duck, D::follow, 0.0f }, { D::duck, D::follow, 1.0f } },
        { "inverse, trigger switched off", { D::inverse, D::follow, 1.0f }, { D::inverse, D::follow, 0.0f } },
    };
    // The share of the distance that a 5 ms one-pole covers in a sample: 1 - exp(-1 / 240), about
    // 0.0042. A curve has at most 1 to go, so no step may be larger than this.
    const auto attackStep = 1.0f - std::exp (-1.0f / (0.005f * (float) rate));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto detector = prepared (settings (c.from.mode, c.from.shape));
        const auto input = SignalMeasure::sine (48000, 1000.0, rate, 0.5f);
        // 9600 samples are 200 whole cycles cut from one tone, so the detector hears no break and
        // the setting is the one thing that changes. They also give the gain 200 ms to settle.
        const std::vector<float> before (input.begin(), input.begin() + 9600), after (input.begin() + 9600, input.end());
        const auto a = render (detector, before, c.from.depth);
        detector.setParameters (settings (c.to.mode, c.to.shape));
        const auto b = render (detector, after, c.to.depth);

        // In the end the curves are the new setting's, from the gain as it then is.
        const auto gain = b.gain.back(), d = c.to.depth;
        const auto wet = c.to.mode == D::duck ? 1.0f - gain * d : (c.to.mode == D::gate ? 1.0f - d + gain * d : 1.0f);
        const auto send = c.to.mode == D::inverse ? 1.0f - d + (1.0f - gain) * d : 1.0f;
        const std::pair<std::vector<float> Curves::*, float> ends[] = { { &Curves::wet, wet }, { &Curves::send, send } };
        for (const auto& [curve, end] : ends)
        {
            // Starts from the last sample before the change, so the step across the change itself
            // is checked as well.
            auto previous = (a.*curve).back();
            for (size_t i = 0; i < (b.*curve).size(); ++i)
            {
                ASSERT_LE (std::abs ((b.*curve)[i] - previous), attackStep * 1.01f) << "sample " << i;
                previous = (b.*curve)[i];
            }
            EXPECT_EQ ((b.*curve).back(), end);
        }
    }
}

TEST (TriggerDetector, TriggerOffStillFollowsTheInput)
{
    for (int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        auto detector = prepared (settings (mode, 0));
        const auto out = render (detector, burst (2400, 4800), 0.0f);
        EXPECT_GT (*std::max_element (out.envelope.begin(), out.envelope.end()), 0.25f);
        EXPECT_GT (SignalMeasure::peakMagnitude (out.monitor), 0.4f) << "the band-limited signal reaches the monitor";
        for (size_t i = 0; i < out.wet.size(); ++i)
            ASSERT_TRUE (juce::exactlyEqual (out.wet[i], 1.0f) && juce::exactlyEqual (out.send[i], 1.0f)) << "sample " << i;
    }
}

TEST (TriggerDetector, TriggerShapeOnlyChangesTheGate)
{
    for (int mode : { TriggerDetector::duck, TriggerDetector::inverse })
    {
        SCOPED_TRACE (mode);
        auto follow = prepared (settings (mode, TriggerDetector::follow));
        auto trigger = prepared (settings (mode, TriggerDetector::trigger));
        const auto input = burst (4800, 48000);
        const auto a = render (follow, input, 1.0f);
        const auto b = render (trigger, input, 1.0f);
        EXPECT_EQ (a.wet, b.wet);
        EXPECT_EQ (a.send, b.send);
    }
}

TEST (TriggerDetector, FollowHoldsForTheHoldTime)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        float holdMs;
        int heldSamples;
    };
    const Case cases[] = {
        { "80 ms at 48 kHz", 48000.0, 80.0f, 3840 },
        { "0 ms releases at once", 48000.0, 0.0f, 0 },
        { "truncated: 10.01 ms at 44.1 kHz", 44100.0, 10.01f, 441 },
        { "negative acts as 0", 48000.0, -5.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto detector = prepared (settings (TriggerDetector::duck, 0, c.holdMs), c.sampleRate);
        const auto out = render (detector, burst (960, 24000), 1.0f);

        const auto threshold = std::pow (10.0f, -30.0f / 20.0f);
        // The envelope lags the tone, so the hold starts some samples after the burst ends. This
        // finds the first sample at or below the threshold of about 0.0316.
        size_t fell = 960;
        while (out.envelope[fell] > threshold)
            ++fell;
        const auto heldGain = out.gain[fell - 1];
        // The gain must be well up for the count below to mean anything: a gain resting at 0 would
        // go on being equal to itself with nothing to end the loop.
        ASSERT_GT (heldGain, 0.5f);

        int held = 0;
        // Exact equality works because the hold freezes the gain, while a single sample of release
        // changes it. With a hold of 0 the gain has already moved at fell and the count is 0.
        while (juce::exactlyEqual (out.gain[fell + (size_t) held], heldGain))
            ++held;
        EXPECT_EQ (held, c.heldSamples);
        EXPECT_LT (out.gain[fell + (size_t) held], heldGain) << "then it releases";
        EXPECT_FLOAT_EQ (out.wet[fell + (size_t) held], 1.0f - out.gain[fell + (size_t) held]);
    }
}

TEST (TriggerDetector, TriggerShapeRunsAttackHoldReleaseIdle)
{
    struct Case
    {
        const char* name;
        float holdMs;
        int samplesAtFullGain;
    };
    const Case cases[] = {
        { "hold 0: the sample that passed 0.99 and one hold sample", 0.0f, 2 },
        { "hold 10 ms: that sample and 480 hold samples", 10.0f, 481 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = settings (TriggerDetector::gate, TriggerDetector::trigger, c.holdMs);
        p.releaseMs = 50.0f; // idle again well inside the render
        auto detector = prepared (p);
        // A long tone: the shape runs its course on the rising edge alone, not on the input's length.
        const auto out = render (detector, SignalMeasure::sine (48000, 1000.0, rate, 0.5f), 1.0f);

        // The attack approaches 1 and is set to exactly 1 once past 0.99, so the first exact 1
        // marks its end and the sample before it must still be below 0.99.
        const auto first = (size_t) (std::find_if (out.gain.begin(), out.gain.end(), [] (float g) { return juce::exactlyEqual (g, 1.0f); }) - out.gain.begin());
        ASSERT_LT (first, out.gain.size());
        EXPECT_EQ (out.state[first - 1], TriggerDetector::attack);
        EXPECT_LT (out.gain[first - 1], 0.99f);
        const auto attackStart = (size_t) (std::find (out.state.begin(), out.state.end(), (int) TriggerDetector::attack) - out.state.begin());
        EXPECT_EQ (out.gain[attackStart - 1], 0.0f) << "idle holds exactly 0";
        for (size_t i = attackStart + 1; i < first; ++i)
            ASSERT_GT (out.gain[i], out.gain[i - 1]) << "attack rises, sample " << i;

        // Counts over the whole render: a second trigger during the long tone would add samples at
        // 1 and break both this count and the position of the release. With a 10 ms hold it is 1 +
        // 480.
        const auto full = (int) std::count_if (out.gain.begin(), out.gain.end(), [] (float g) { return juce::exactlyEqual (g, 1.0f); });
        EXPECT_EQ (full, c.samplesAtFullGain);
        const auto releaseStart = first + (size_t) full;
        EXPECT_EQ (out.state[releaseStart], TriggerDetector::release);
        EXPECT_LT (out.gain[releaseStart], 1.0f);

        // The tone is still loud here, yet the gate is closed with a gain of exactly 0, so the
        // release finishes by itself and does not just creep towards it.
        EXPECT_EQ (out.state.back(), TriggerDetector::idle);
        EXPECT_EQ (out.gain.back(), 0.0f);
        EXPECT_EQ (out.wet.back(), 0.0f);
    }
}

TEST (TriggerDetector, RisingEdgeRestartsTheAttackFromThePresentGain)
{
    auto detector = prepared (settings (TriggerDetector::gate, TriggerDetector::trigger, 0.0f));
    // First burst, then silence until the envelope has fallen and the release is under way.
    auto input = burst (960, 24000);
    const auto second = SignalMeasure::sine (4800, 1000.0, rate, 0.5f);
    std::copy (second.begin(), second.end(), input.begin() + 12000);
    const auto out = render (detector, input, 1.0f);

    // The test needs a release that is under way but not finished at sample 11999: without gain
    // left over, a restart from 0 would look the same as one from the present gain.
    ASSERT_EQ (out.state[11999], TriggerDetector::release);
    const auto before = out.gain[11999];
    ASSERT_GT (before, 0.0f);

    auto edge = (size_t) 12000;
    while (out.state[edge] != TriggerDetector::attack)
        ++edge;
    EXPECT_GE (out.gain[edge], out.gain[edge - 1]) << "no jump down to 0";
    EXPECT_GT (out.gain[edge - 1], 0.0f);
}

TEST (TriggerDetector, NonFiniteSettingsTakeTheDefaultsAndResetRecovers)
{
    constexpr auto bad = std::numeric_limits<float>::quiet_NaN();
    TriggerDetector detector;
    detector.prepare (rate);
    // mode and gateShape, the integers at either end, are valid and must be kept while the seven
    // floats between them fall back to their defaults.
    detector.setParameters ({ 1, bad, bad, bad, bad, bad, bad, bad, 1 });
    const auto& p = detector.getParameters();
    const TriggerDetector::Params defaults;
    EXPECT_EQ (p.mode, 1);
    EXPECT_EQ (p.thresholdDb, defaults.thresholdDb);
    EXPECT_EQ (p.depth, defaults.depth);
    EXPECT_EQ (p.attackMs, defaults.attackMs);
    EXPECT_EQ (p.holdMs, defaults.holdMs);
    EXPECT_EQ (p.releaseMs, defaults.releaseMs);
    EXPECT_EQ (p.detectHpHz, defaults.detectHpHz);
    EXPECT_EQ (p.detectLpHz, defaults.detectLpHz);
    EXPECT_EQ (p.gateShape, 1);

    auto reference = prepared (settings (TriggerDetector::duck, 0));
    detector.setParameters (settings (TriggerDetector::duck, 0));
    std::vector<float> poisoned (480, std::numeric_limits<float>::infinity());
    poisoned[100] = bad;
    render (detector, poisoned, 1.0f);
    detector.reset();

    const auto input = burst (4800, 9600);
    // The reset detector must match a newly prepared one sample for sample. A NaN left in the
    // curve would fail as well, since NaN is not equal to itself.
    EXPECT_EQ (render (detector, input, 1.0f).wet, render (reference, input, 1.0f).wet);
}

TEST (TriggerDetector, SteadyStateDoesNotAllocate)
{
    auto detector = prepared (settings (TriggerDetector::gate, TriggerDetector::trigger));
    const auto input = SignalMeasure::whiteNoise (512, 0.5f);
    std::vector<float> monitor (512), wet (512), send (512);

    AllocationCounter scope;
    for (int i = 0; i < 100; ++i)
    {
        // Six blocks go through every pair of mode and shape, with the hold rising from 0 to 99 ms
        // over the run, so changes of setting are counted too.
        detector.setParameters (settings (i % 3, i % 2, (float) i));
        detector.process (input.data(), 512, 0.8f, monitor.data(), 256, wet.data(), send.data());
    }
    EXPECT_EQ (scope.count(), 0);
}
