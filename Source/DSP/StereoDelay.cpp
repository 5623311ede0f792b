#include "StereoDelay.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// A loop that sustains (feedback over 100 %) settles where this curve's gain has fallen to one over
// the feedback, so its echoes ring on below full scale. Below the knee nothing changes.
constexpr float feedbackKnee = 0.5f;    // -6 dBFS
constexpr float feedbackCeiling = 1.0f; // 0 dBFS: nothing written back reaches it

// Within a thousandth of a sample the glide has arrived, so a tempo-synced echo sits exactly on
// its sample instead of approaching it forever.
constexpr double glideArrival = 0.001;

void glideToward (double& current, float target, double glide) noexcept
{
    current += ((double) target - current) * glide;
    if (std::abs ((double) target - current) < glideArrival)
        current = target;
}

// What is written back into a line: unchanged up to the knee, then bent smoothly (no corner in
// the curve or its slope) towards the ceiling. A value that is not a number writes silence.
float limitFeedback (float x) noexcept
{
    const auto magnitude = std::abs (x);
    if (magnitude <= feedbackKnee)
        return x;
    if (std::isnan (magnitude))
        return 0.0f;

    // Only reached by loud repeats, so its division costs nothing in ordinary use.
    constexpr auto range = feedbackCeiling - feedbackKnee;
    const auto excess = std::min (magnitude - feedbackKnee, 1.0e30f);
    return std::copysign (feedbackKnee + range * excess / (excess + range), x);
}

// One sample of the repeats: the band-pass on both taps and what goes back into the lines. Its
// state lives here, in locals of process: the output stores could otherwise reach the members,
// and the compiler would write them out and read them back around every sample.
struct Echo
{
    float highL, highR, lowL, lowR;
    const float cHigh, cLow, feedback;

    // left and right come in as the input and go out as the delayed signal.
    template <bool pingPong>
    void step (float tapL, float tapR, float& left, float& right, float& backL, float& backR) noexcept
    {
        highL += (tapL - highL) * cHigh;
        lowL += (highL - lowL) * cLow;
        const auto yL = highL - lowL;

        highR += (tapR - highR) * cHigh;
        lowR += (highR - lowR) * cLow;
        const auto yR = highR - lowR;

        if constexpr (pingPong)
        {
            backL = limitFeedback ((left + right) * 0.5f + yR * feedback);
            backR = limitFeedback (yL * feedback);
        }
        else
        {
            backL = limitFeedback (left + yL * feedback);
            backR = limitFeedback (right + yR * feedback);
        }

        left = yL;
        right = yR;
    }
};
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

bool StereoDelay::isGliding() const noexcept
{
    return ! (juce::exactlyEqual (currentLeft, (double) targetLeft) && juce::exactlyEqual (currentRight, (double) targetRight));
}

void StereoDelay::process (float* left, float* right, int numSamples) noexcept
{
    const Echo start { highCutLeft, highCutRight, lowCutLeft, lowCutRight,
                       highCutCoefficient, lowCutCoefficient, std::clamp (params.feedback, 0.0f, 1.1f) };

    // A glide that has arrived stays put (each step adds exactly nothing), so a settled block
    // reads both lines at one delay each: a piece at a time, read ahead and then written.
    const auto settled = ! isGliding();
    const auto delayL = (float) currentLeft, delayR = (float) currentRight;
    constexpr int maxPiece = 256;
    const auto piece = std::min ({ maxPiece, lineLeft.getReadAheadLimit (delayL), lineRight.getReadAheadLimit (delayR) });

    const auto run = [&] (auto pingPong) {
        constexpr bool crossed = decltype (pingPong)::value;
        auto echo = start;
        if (settled && piece > 0)
        {
            float tapL[maxPiece], tapR[maxPiece], backL[maxPiece], backR[maxPiece];
            for (int done = 0; done < numSamples; done += piece)
            {
                const auto n = std::min (piece, numSamples - done);
                lineLeft.readAhead (delayL, tapL, n);
                lineRight.readAhead (delayR, tapR, n);
                for (int i = 0; i < n; ++i)
                    echo.step<crossed> (tapL[i], tapR[i], left[done + i], right[done + i], backL[i], backR[i]);
                lineLeft.write (backL, n);
                lineRight.write (backR, n);
            }
            return echo;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            glideToward (currentLeft, targetLeft, glide);
            glideToward (currentRight, targetRight, glide);
            float backL, backR;
            echo.step<crossed> (lineLeft.read ((float) currentLeft), lineRight.read ((float) currentRight),
                                left[i], right[i], backL, backR);
            lineLeft.write (backL);
            lineRight.write (backR);
        }
        return echo;
    };
    const auto echo = params.pingPong ? run (std::true_type {}) : run (std::false_type {});

    highCutLeft = echo.highL;
    highCutRight = echo.highR;
    lowCutLeft = echo.lowL;
    lowCutRight = echo.lowR;

    if (silenceIfNotFinite (left, right, numSamples))
        reset();
}
