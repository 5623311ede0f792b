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

void TriggerDetector::updateGain (bool above) noexcept
{
    const auto oneShot = params.mode == gate && params.gateShape == trigger;

    if (! oneShot)
    {
        if (above)
        {
            holdCounter = holdSamples;
            gain += (1.0f - gain) * attackCoefficient;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            gain += (0.0f - gain) * releaseCoefficient;
        }
        return;
    }

    // A rising edge restarts the envelope from the present gain, whatever the state.
    if (above && ! wasAbove)
    {
        gateState = attack;
        holdCounter = holdSamples;
    }

    switch (gateState)
    {
        case attack:
            gain += (1.0f - gain) * attackCoefficient;
            if (gain > 0.99f)
            {
                gain = 1.0f;
                gateState = hold;
            }
            break;
        case hold:
            gain = 1.0f;
            if (--holdCounter <= 0)
                gateState = release;
            break;
        case release:
            gain += (0.0f - gain) * releaseCoefficient;
            if (gain < 0.0001f)
            {
                gain = 0.0f;
                gateState = idle;
            }
            break;
        default:
            gain = 0.0f;
            break;
    }
}

void TriggerDetector::process (const float* input, int numSamples, float effectiveDepth,
                               float* monitor, int monitorLength,
                               float* wetGainCurve, float* sendGainCurve) noexcept
{
    const auto d = effectiveDepth;

    for (int i = 0; i < numSamples; ++i)
    {
        lowPassState += (input[i] - lowPassState) * lowPassCoefficient;
        highPassState += (lowPassState - highPassState) * highPassCoefficient;
        filtered = lowPassState - highPassState;

        const auto r = std::abs (filtered);
        envelope += (r - envelope) * (r > envelope ? envelopeAttackCoefficient : envelopeReleaseCoefficient);

        const auto above = envelope > thresholdGain;
        updateGain (above);
        wasAbove = above;

        if (i < monitorLength)
            monitor[i] = filtered;

        switch (params.mode)
        {
            case duck:
                wetGainCurve[i] = 1.0f - gain * d;
                sendGainCurve[i] = 1.0f;
                break;
            case gate:
                wetGainCurve[i] = (1.0f - d) + gain * d;
                sendGainCurve[i] = 1.0f;
                break;
            case inverse:
                wetGainCurve[i] = 1.0f;
                sendGainCurve[i] = (1.0f - d) + (1.0f - gain) * d;
                break;
            default: // not a mode: the trigger has no effect
                wetGainCurve[i] = 1.0f;
                sendGainCurve[i] = 1.0f;
                break;
        }
    }
}
