#include "Shimmer.h"

#include "DelayLine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

struct Interval
{
    float semitonesA, semitonesB;
    bool dual;
};
constexpr std::array<Interval, 5> intervals { { { 12.0f, 12.0f, false },    // "+12"
                                                { 7.0f, 12.0f, false },     // "+7"
                                                { 24.0f, 12.0f, false },    // "+24"
                                                { -12.0f, 12.0f, false },   // "-12"
                                                { 12.0f, 19.0f, true } } }; // "+12/+19"

float coefficient (double hz, double sampleRate)
{
    return (float) std::clamp (1.0 - std::exp (-twoPi * hz / sampleRate), 0.0, 1.0);
}

// The shimmer loop runs through the reverb with a gain that extreme settings push far above one,
// and a long reverb builds up whatever is fed back into it, so bending the fed-back samples
// alone would still let the reverb's output settle well above full scale. Instead the loop's
// gain follows the reverb's output level: unchanged up to the knee, then falling smoothly to
// nothing at the ceiling, so a loop that sustains settles between the two. As a gain that
// moves with the level, not with each sample, it leaves the sound's pitch and colour alone.
constexpr float loopKnee = 0.35f;   // -9 dBFS peak
constexpr float loopCeiling = 0.7f; // -3 dBFS peak
constexpr double levelReleaseSeconds = 0.5;

float loopGainAt (float level) noexcept
{
    if (level <= loopKnee)
        return 1.0f;
    constexpr auto perLevel = 1.0f / (loopCeiling - loopKnee);
    const auto t = std::min ((level - loopKnee) * perLevel, 1.0f);
    return 1.0f - t * t * (3.0f - 2.0f * t);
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
    levelRelease = (float) std::exp (-1.0 / (levelReleaseSeconds * sampleRate));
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
    level = 0.0f;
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

        float levels[chunk];
        auto loudest = level;
        for (int i = 0; i < m; ++i)
        {
            const auto k = start + i;
            const auto input = _mm_unpacklo_ps (_mm_load_ss (left + k), _mm_load_ss (right + k));
            // The reverb's output level: its peak, released slowly. (A NaN sample leaves it as it
            // was.) Worked out here, its short chain runs while the voices' work waits.
            level = std::max (level * levelRelease, std::max (std::abs (left[k]), std::abs (right[k])));
            levels[i] = level;
            loudest = std::max (loudest, level);
            auto x = voiceA.processSample (i, input);
            if (dual)
                x = _mm_add_ps (_mm_mul_ps (voiceB.processSample (i, input), mix), _mm_mul_ps (x, mix));

            // A 250 Hz high-pass, then a 7 kHz low-pass.
            low = _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (x, low), lowFactor));
            band = _mm_add_ps (band, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, low), band), bandFactor));

            const auto y = _mm_mul_ps (band, gain);
            outLeft[k] = leftOf (y);
            outRight[k] = rightOf (y);
        }

        // The knee is rarely reached, so each piece is looked over once instead of every sample.
        if (loudest > loopKnee)
            for (int i = 0; i < m; ++i)
            {
                const auto g = loopGainAt (levels[i]);
                outLeft[start + i] *= g;
                outRight[start + i] *= g;
            }
    }
    lowLeft = leftOf (low);
    lowRight = rightOf (low);
    bandLeft = leftOf (band);
    bandRight = rightOf (band);

    if (silenceIfNotFinite (outLeft, outRight, n))
        reset();
}
