#include "TriggerDetector.h"

#include "DelayLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Smoothing towards a target with a time constant of timeSamples, never shorter than one sample.
float smoothingCoefficient (double timeSamples) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / std::max (timeSamples, 1.0)));
}
}

void TriggerDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    setParameters (params);
    reset();
}

void TriggerDetector::reset() noexcept
{
    highPassState = lowPassState = filtered = envelope = gain = 0.0f;
    holdCounter = 0;
    wasAbove = false;
    gateState = idle;
    curvesStarted = easing = false;
    lastWetGain = lastSendGain = 1.0f;
}

bool TriggerDetector::isAtRest() const noexcept
{
    constexpr float silent = 1.0e-6f;
    const auto oneShot = params.mode == gate && params.gateShape == trigger;
    return std::abs (envelope) < silent && std::abs (filtered) < silent && std::abs (gain) < silent
           && holdCounter == 0 && (! oneShot || gateState == idle) && ! easing;
}

void TriggerDetector::setParameters (const Params& newParams) noexcept
{
    const Params defaults;
    params.mode = newParams.mode;
    params.thresholdDb = finiteOr (newParams.thresholdDb, defaults.thresholdDb);
    params.depth = finiteOr (newParams.depth, defaults.depth);
    params.attackMs = finiteOr (newParams.attackMs, defaults.attackMs);
    params.holdMs = finiteOr (newParams.holdMs, defaults.holdMs);
    params.releaseMs = finiteOr (newParams.releaseMs, defaults.releaseMs);
    params.detectHpHz = finiteOr (newParams.detectHpHz, defaults.detectHpHz);
    params.detectLpHz = finiteOr (newParams.detectLpHz, defaults.detectLpHz);
    params.gateShape = newParams.gateShape;

    const auto msToSamples = 0.001 * sampleRate;
    thresholdGain = (float) std::pow (10.0, (double) params.thresholdDb / 20.0);
    attackCoefficient = smoothingCoefficient (params.attackMs * msToSamples);
    releaseCoefficient = smoothingCoefficient (params.releaseMs * msToSamples);
    // A negative hold acts as none; the upper clamp keeps the conversion defined.
    holdSamples = (int) std::clamp (std::trunc (params.holdMs * msToSamples), 0.0, (double) std::numeric_limits<int>::max());
    envelopeAttackCoefficient = smoothingCoefficient (0.001 * sampleRate);
    envelopeReleaseCoefficient = smoothingCoefficient (0.03 * sampleRate);
    highPassCoefficient = onePoleCoefficient (params.detectHpHz, sampleRate);
    lowPassCoefficient = onePoleCoefficient (params.detectLpHz, sampleRate);
}

namespace
{
// The gain state that moves from sample to sample, worked on in locals: the curve stores could
// otherwise reach the members, which the compiler would then write and read back every sample.
struct Motion
{
    float gain;
    int holdCounter;
    int gateState;
    bool wasAbove;
};

struct Rates
{
    float attack, release;
    int holdSamples;
};

// "Follow": rises while above, holds after it falls below, then decays.
void followShape (Motion& m, bool above, const Rates& rates) noexcept
{
    if (above)
    {
        m.holdCounter = rates.holdSamples;
        m.gain += (1.0f - m.gain) * rates.attack;
    }
    else if (m.holdCounter > 0)
    {
        --m.holdCounter;
    }
    else
    {
        m.gain += (0.0f - m.gain) * rates.release;
    }
}

// "Trigger": a one-shot attack, hold and release from each rising edge.
void triggerShape (Motion& m, bool above, const Rates& rates) noexcept
{
    // A rising edge restarts the envelope from the present gain, whatever the state.
    if (above && ! m.wasAbove)
    {
        m.gateState = TriggerDetector::attack;
        m.holdCounter = rates.holdSamples;
    }

    switch (m.gateState)
    {
        case TriggerDetector::attack:
            m.gain += (1.0f - m.gain) * rates.attack;
            if (m.gain > 0.99f)
            {
                m.gain = 1.0f;
                m.gateState = TriggerDetector::hold;
            }
            break;
        case TriggerDetector::hold:
            m.gain = 1.0f;
            if (--m.holdCounter <= 0)
                m.gateState = TriggerDetector::release;
            break;
        case TriggerDetector::release:
            m.gain += (0.0f - m.gain) * rates.release;
            if (m.gain < 0.0001f)
            {
                m.gain = 0.0f;
                m.gateState = TriggerDetector::idle;
            }
            break;
        default:
            m.gain = 0.0f;
            break;
    }
}
}

void TriggerDetector::process (const float* input, int numSamples, float effectiveDepth,
                               float* monitor, int monitorLength,
                               float* wetGainCurve, float* sendGainCurve) noexcept
{
    if (numSamples < 1)
        return;

    const auto d = effectiveDepth;
    const Rates rates { attackCoefficient, releaseCoefficient, holdSamples };
    const auto cLow = lowPassCoefficient, cHigh = highPassCoefficient;
    const auto cRise = envelopeAttackCoefficient, cFall = envelopeReleaseCoefficient;
    const auto threshold = thresholdGain;
    auto low = lowPassState, high = highPassState, band = filtered, level = envelope;
    Motion motion { gain, holdCounter, gateState, wasAbove };

    // First the gain of every sample, into the curve that carries it; the curves follow from it.
    auto* gains = params.mode == inverse ? sendGainCurve : wetGainCurve;
    const auto run = [&] (auto move) {
        for (int i = 0; i < numSamples; ++i)
        {
            low += (input[i] - low) * cLow;
            high += (low - high) * cHigh;
            band = low - high;

            // The attack coefficient is the larger, so the larger step is the one that the choice
            // "attack when rising" picks: the attack's when rising, the release's (less negative)
            // when falling. No comparison waits on the envelope.
            const auto difference = std::abs (band) - level;
            level += std::max (difference * cRise, difference * cFall);

            const auto above = level > threshold;
            move (motion, above, rates);
            motion.wasAbove = above;

            if (i < monitorLength)
                monitor[i] = band;
            gains[i] = motion.gain;
        }
    };
    // Each shape its own loop, inlined.
    if (params.mode == gate && params.gateShape == trigger)
        run ([] (Motion& m, bool above, const Rates& r) { triggerShape (m, above, r); });
    else
        run ([] (Motion& m, bool above, const Rates& r) { followShape (m, above, r); });

    lowPassState = low;
    highPassState = high;
    filtered = band;
    envelope = level;
    gain = motion.gain;
    holdCounter = motion.holdCounter;
    gateState = motion.gateState;
    wasAbove = motion.wasAbove;

    const auto fill = [numSamples] (float* curve) { std::fill (curve, curve + numSamples, 1.0f); };
    switch (params.mode)
    {
        case duck:
            for (int i = 0; i < numSamples; ++i)
                wetGainCurve[i] = 1.0f - wetGainCurve[i] * d;
            fill (sendGainCurve);
            break;
        case gate:
            for (int i = 0; i < numSamples; ++i)
                wetGainCurve[i] = (1.0f - d) + wetGainCurve[i] * d;
            fill (sendGainCurve);
            break;
        case inverse:
            fill (wetGainCurve);
            for (int i = 0; i < numSamples; ++i)
                sendGainCurve[i] = (1.0f - d) + (1.0f - sendGainCurve[i]) * d;
            break;
        default: // not a mode: the trigger has no effect
            fill (wetGainCurve);
            fill (sendGainCurve);
            break;
    }

    const Mapping mapping { params.mode, params.gateShape, d > 0.0f };
    if (curvesStarted && ! (mapping == lastMapping))
        easing = true;
    lastMapping = mapping;
    curvesStarted = true;
    if (easing)
        easeCurves (wetGainCurve, sendGainCurve, numSamples);
    lastWetGain = wetGainCurve[numSamples - 1];
    lastSendGain = sendGainCurve[numSamples - 1];
}

void TriggerDetector::easeCurves (float* wetGainCurve, float* sendGainCurve, int numSamples) noexcept
{
    // At the attack's pace, the gain's quicker smoothing: a new setting takes hold as promptly
    // as the trigger does, and no sooner.
    const auto ease = [this, numSamples] (float* curve, float level) {
        if (! std::isfinite (level))
            level = curve[0];
        for (int i = 0; i < numSamples; ++i)
        {
            level += (curve[i] - level) * attackCoefficient;
            curve[i] = level;
        }
    };
    const auto wetTarget = wetGainCurve[numSamples - 1], sendTarget = sendGainCurve[numSamples - 1];
    ease (wetGainCurve, lastWetGain);
    ease (sendGainCurve, lastSendGain);

    // Close enough that handing back to the plain curves is a step far below hearing.
    constexpr float arrived = 1.0e-5f;
    easing = std::abs (wetGainCurve[numSamples - 1] - wetTarget) > arrived
             || std::abs (sendGainCurve[numSamples - 1] - sendTarget) > arrived;
}
