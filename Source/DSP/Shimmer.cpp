#include "Shimmer.h"

#include "DelayLine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

struct Interval { float semitonesA, semitonesB; bool dual; };
constexpr std::array<Interval, 5> intervals { { { 12.0f, 12.0f, false },   // "+12"
                                                { 7.0f, 12.0f, false },    // "+7"
                                                { 24.0f, 12.0f, false },   // "+24"
                                                { -12.0f, 12.0f, false },  // "-12"
                                                { 12.0f, 19.0f, true } } }; // "+12/+19"

float coefficient (double hz, double sampleRate)
{
    return (float) std::clamp (1.0 - std::exp (-twoPi * hz / sampleRate), 0.0, 1.0);
}

// The shimmer loop runs through the reverb with a gain that extreme settings can push above one.
// Levels up to full scale pass untouched; above it a soft knee bounds the fed-back sample below 2,
// so the loop settles at a finite level instead of growing without limit.
float boundFeedback (float x) noexcept
{
    const auto magnitude = std::abs (x);
    if (magnitude <= 1.0f)
        return x;
    const auto over = magnitude - 1.0f;
    return std::copysign (1.0f + over / (1.0f + over), x);
}
} // namespace

void Shimmer::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    for (auto& voice : voices)
        voice.prepare (sampleRate);
    feedbackLeft.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    feedbackRight.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    lowCoefficient = coefficient (250.0, sampleRate);
    bandCoefficient = coefficient (7000.0, sampleRate);
    setParameters (params);
    reset();
}

void Shimmer::reset()
{
    for (auto& voice : voices)
        voice.reset();
    std::fill (feedbackLeft.begin(), feedbackLeft.end(), 0.0f);
    std::fill (feedbackRight.begin(), feedbackRight.end(), 0.0f);
    feedbackSamples = 0;
    lowLeft = lowRight = bandLeft = bandRight = 0.0f;
}

void Shimmer::setParameters (const Params& newParams)
{
    params.amount = finiteOr (newParams.amount, 0.0f);
    params.feedback = finiteOr (newParams.feedback, 50.0f);
    params.interval = newParams.interval;

    const auto& interval = params.interval >= 0 && params.interval < (int) intervals.size()
                               ? intervals[(size_t) params.interval]
                               : intervals[0];
    dual = interval.dual;
    voices[aLeft].setSemitones (interval.semitonesA);
    voices[aRight].setSemitones (interval.semitonesA);
    voices[bLeft].setSemitones (interval.semitonesB);
    voices[bRight].setSemitones (interval.semitonesB);
}

void Shimmer::addTo (float* left, float* right, int numSamples) const noexcept
{
    if (params.amount <= 0.01f)
        return;

    // Only what the last block wrote: anything beyond it is left over from an older block.
    const auto g = std::clamp (params.amount * 0.01f, 0.0f, 1.0f) * shimmerInjectionGain;
    const auto n = std::min (feedbackSamples, numSamples);
    for (int i = 0; i < n; ++i)
    {
        left[i] += g * feedbackLeft[(size_t) i];
        right[i] += g * feedbackRight[(size_t) i];
    }
}

void Shimmer::process (const float* left, const float* right, int numSamples) noexcept
{
    if (params.amount <= 0.01f)
    {
        std::fill (feedbackLeft.begin(), feedbackLeft.end(), 0.0f);
        std::fill (feedbackRight.begin(), feedbackRight.end(), 0.0f);
        feedbackSamples = 0;
        return;
    }

    const auto outputGain = std::clamp (params.feedback * 0.01f, 0.0f, 0.95f) * 0.85f;
    const auto n = std::max (0, std::min ((int) feedbackLeft.size(), numSamples));
    feedbackSamples = n;

    for (int i = 0; i < n; ++i)
    {
        auto a = voices[aLeft].processSample (left[i]);
        auto b = voices[aRight].processSample (right[i]);
        if (dual)
        {
            a = voices[bLeft].processSample (left[i]) * 0.6f + a * 0.6f;
            b = voices[bRight].processSample (right[i]) * 0.6f + b * 0.6f;
        }

        // A 250 Hz high-pass, then a 7 kHz low-pass.
        lowLeft += (a - lowLeft) * lowCoefficient;
        bandLeft += (a - lowLeft - bandLeft) * bandCoefficient;
        lowRight += (b - lowRight) * lowCoefficient;
        bandRight += (b - lowRight - bandRight) * bandCoefficient;

        feedbackLeft[(size_t) i] = boundFeedback (bandLeft * outputGain);
        feedbackRight[(size_t) i] = boundFeedback (bandRight * outputGain);
    }
}
