#include "StereoDelay.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float feedbackKnee = 4.0f;     // +12 dBFS: ordinary echoes never reach it
constexpr float feedbackCeiling = 8.0f;  // +18 dBFS: nothing written back exceeds it

// Within a thousandth of a sample the glide has arrived, so a tempo-synced echo sits exactly on
// its sample instead of approaching it forever.
constexpr double glideArrival = 0.001;

void glideToward (double& current, float target, double glide) noexcept
{
    current += ((double) target - current) * glide;
    if (std::abs ((double) target - current) < glideArrival)
        current = target;
}

// What is written back into a line: unchanged up to 12 dB above full scale, then bent smoothly
// towards a ceiling, so 110 % feedback stays finite. A value that is not a number writes silence.
float limitFeedback (float x) noexcept
{
    const auto magnitude = std::abs (x);
    if (magnitude <= feedbackKnee)
        return x;
    if (std::isnan (magnitude))
        return 0.0f;

    // Only reached far above full scale, so its division costs nothing in ordinary use.
    constexpr auto range = feedbackCeiling - feedbackKnee;
    const auto excess = std::min (magnitude - feedbackKnee, 1.0e30f);
    return std::copysign (feedbackKnee + range * excess / (excess + range), x);
}
}

void StereoDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto capacity = std::max (4, (int) std::floor (2.0 * sampleRate) + 12);
    lineLeft.setCapacity (capacity);
    lineRight.setCapacity (capacity);
    glide = std::min (1.0, 1.0 / (sampleRate * 0.05));

    setParameters (params);
    currentLeft = targetLeft;
    currentRight = targetRight;
    reset();
}

void StereoDelay::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    highCutLeft = highCutRight = lowCutLeft = lowCutRight = 0.0f;
}

float StereoDelay::delaySamplesFor (float timeMs) const noexcept
{
    return std::max (2.0f, (float) ((double) std::clamp (timeMs, 1.0f, 2000.0f) * 0.001 * sampleRate));
}

void StereoDelay::setParameters (const Params& newParams) noexcept
{
    const Params defaults;
    params.timeLeftMs = finiteOr (newParams.timeLeftMs, defaults.timeLeftMs);
    params.feedback = finiteOr (newParams.feedback, defaults.feedback);
    params.lowCutHz = finiteOr (newParams.lowCutHz, defaults.lowCutHz);
    params.highCutHz = finiteOr (newParams.highCutHz, defaults.highCutHz);
    params.pingPong = newParams.pingPong;
    params.timeRightMs = finiteOr (newParams.timeRightMs, defaults.timeRightMs);

    targetLeft = delaySamplesFor (params.timeLeftMs);
    targetRight = delaySamplesFor (params.pingPong ? params.timeRightMs : params.timeLeftMs);
    highCutCoefficient = onePoleCoefficient (params.highCutHz, sampleRate);
    lowCutCoefficient = onePoleCoefficient (params.lowCutHz, sampleRate);
}

void StereoDelay::process (float* left, float* right, int numSamples) noexcept
{
    const auto fb = std::clamp (params.feedback, 0.0f, 1.1f);

    for (int i = 0; i < numSamples; ++i)
    {
        glideToward (currentLeft, targetLeft, glide);
        glideToward (currentRight, targetRight, glide);

        const auto tapL = lineLeft.read ((float) currentLeft);
        const auto tapR = lineRight.read ((float) currentRight);

        highCutLeft += (tapL - highCutLeft) * highCutCoefficient;
        lowCutLeft += (highCutLeft - lowCutLeft) * lowCutCoefficient;
        const auto yL = highCutLeft - lowCutLeft;

        highCutRight += (tapR - highCutRight) * highCutCoefficient;
        lowCutRight += (highCutRight - lowCutRight) * lowCutCoefficient;
        const auto yR = highCutRight - lowCutRight;

        const auto inL = left[i];
        const auto inR = right[i];

        if (params.pingPong)
        {
            lineLeft.write (limitFeedback ((inL + inR) * 0.5f + yR * fb));
            lineRight.write (limitFeedback (yL * fb));
        }
        else
        {
            lineLeft.write (limitFeedback (inL + yL * fb));
            lineRight.write (limitFeedback (inR + yR * fb));
        }

        left[i] = yL;
        right[i] = yR;
    }
}
