#include "Shimmer.h"

#include "DelayLine.h"

#include <algorithm>
#include <array>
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

float leftOf (__m128 pair) noexcept
{
    return _mm_cvtss_f32 (pair);
}

float rightOf (__m128 pair) noexcept
{
    return _mm_cvtss_f32 (_mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace

void Shimmer::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    voiceA.prepare (sampleRate);
    voiceB.prepare (sampleRate);
    feedbackLeft.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    feedbackRight.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    lowCoefficient = coefficient (250.0, sampleRate);
    bandCoefficient = coefficient (7000.0, sampleRate);
    setParameters (params);
    reset();
}

void Shimmer::reset()
{
    voiceA.reset();
    voiceB.reset();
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
    voiceA.setSemitones (interval.semitonesA);
    voiceB.setSemitones (interval.semitonesB);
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

    // Left and right side by side in the low two lanes, as the voices answer them.
    auto low = _mm_setr_ps (lowLeft, lowRight, 0.0f, 0.0f);
    auto band = _mm_setr_ps (bandLeft, bandRight, 0.0f, 0.0f);
    const auto lowFactor = _mm_set1_ps (lowCoefficient), bandFactor = _mm_set1_ps (bandCoefficient);
    const auto gain = _mm_set1_ps (outputGain), mix = _mm_set1_ps (0.6f);
    auto* outLeft = feedbackLeft.data();
    auto* outRight = feedbackRight.data();

    constexpr auto chunk = PitchShifterVoice::maxBlockSize;
    for (int start = 0; start < n; start += chunk)
    {
        const auto m = std::min (chunk, n - start);
        voiceA.beginBlock (m);
        if (dual)
            voiceB.beginBlock (m);

        auto peak = _mm_setzero_ps();
        for (int i = 0; i < m; ++i)
        {
            const auto k = start + i;
            const auto input = _mm_unpacklo_ps (_mm_load_ss (left + k), _mm_load_ss (right + k));
            auto x = voiceA.processSample (i, input);
            if (dual)
                x = _mm_add_ps (_mm_mul_ps (voiceB.processSample (i, input), mix), _mm_mul_ps (x, mix));

            // A 250 Hz high-pass, then a 7 kHz low-pass.
            low = _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (x, low), lowFactor));
            band = _mm_add_ps (band, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, low), band), bandFactor));

            const auto y = _mm_mul_ps (band, gain);
            outLeft[k] = leftOf (y);
            outRight[k] = rightOf (y);
            peak = _mm_max_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), y), peak);
        }

        // The knee is rarely needed, so the block is looked over once instead of each sample
        // tested. (The magnitude comes first in the maximum, so a NaN keeps the peak so far.)
        if ((_mm_movemask_ps (_mm_cmpgt_ps (peak, _mm_set1_ps (1.0f))) & 3) != 0)
            for (int k = start; k < start + m; ++k)
            {
                outLeft[k] = boundFeedback (outLeft[k]);
                outRight[k] = boundFeedback (outRight[k]);
            }
    }
    lowLeft = leftOf (low);
    lowRight = rightOf (low);
    bandLeft = leftOf (band);
    bandRight = rightOf (band);

    if (silenceIfNotFinite (outLeft, outRight, n))
        reset();
}
