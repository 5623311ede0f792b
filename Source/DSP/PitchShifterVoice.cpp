#include "PitchShifterVoice.h"

#include "DelayLine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int width = 4; // floats in an SSE2 register
static_assert (PitchShifterVoice::maxBlockSize % width == 0);

// Gain of tap A, (1 - cos (2 pi phase)) / 2, written as cos² (pi u) with u = phase - 1/2. cos (pi u)
// on |u| <= 1/2 is this polynomial in u², fitted for the smallest largest error (2e-10): the gain
// is within 2e-7 of the exact value, as close as the library cosine in float, for a few multiplies.
__m128 crossfadeGain (__m128 phase) noexcept
{
    constexpr std::array<float, 6> coefficients { -0.024396716608f, 0.23493755896f, -1.3352120567f,
                                                  4.0587091643f, -4.9348021372f, 0.99999999978f };
    const auto u = _mm_sub_ps (phase, _mm_set1_ps (0.5f));
    const auto v = _mm_mul_ps (u, u);
    auto c = _mm_set1_ps (coefficients[0]);
    for (size_t k = 1; k < coefficients.size(); ++k)
        c = _mm_add_ps (_mm_mul_ps (c, v), _mm_set1_ps (coefficients[k]));
    return _mm_mul_ps (c, c);
}

// Where DelayLine::read reads a delay, in the same float steps. Its clamp to [1, capacity - 2]
// never acts at the top (the capacity leaves 10 samples above the longest delay) and the write
// position is below the capacity, so one step brings the position into range. Where that step
// rounds up to the capacity itself, the repeated pairs stand in for the first two.
__m128 readPosition (__m128 writePosition, __m128 delay, __m128 capacity) noexcept
{
    const auto position = _mm_sub_ps (writePosition, _mm_max_ps (delay, _mm_set1_ps (1.0f)));
    return _mm_add_ps (position, _mm_and_ps (capacity, _mm_cmplt_ps (position, _mm_setzero_ps())));
}

// Four samples' weights of the pairs before and after their tap positions, one register a sample:
// [before, before, after, after], the same for left and right.
void spread (__m128 before, __m128 after, __m128* destination) noexcept
{
    const auto first = _mm_unpacklo_ps (before, after), second = _mm_unpackhi_ps (before, after);
    destination[0] = _mm_unpacklo_ps (first, first);
    destination[1] = _mm_unpackhi_ps (first, first);
    destination[2] = _mm_unpacklo_ps (second, second);
    destination[3] = _mm_unpackhi_ps (second, second);
}
} // namespace

void PitchShifterVoice::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    windowLength = (float) (0.045 * sampleRate);
    baseDelay = (float) (0.002 * sampleRate);
    capacity = std::max (4, (int) std::floor (windowLength + baseDelay) + 12);
    line.assign (2 * ((size_t) capacity + 2), 0.0f);
    writePosition = 0;
    phase = 0.0f;
}

void PitchShifterVoice::reset() noexcept
{
    // As DelayLine::clear, the write position stays where it is.
    std::fill (line.begin(), line.end(), 0.0f);
    phase = 0.0f;
}

void PitchShifterVoice::setSemitones (float semitones) noexcept
{
    // Upward intervals shorten the tap delays over time, so their increment is negative.
    const auto ratio = std::pow (2.0f, finiteOr (semitones, 12.0f) / 12.0f);
    increment = (1.0f - ratio) / windowLength;
}

void PitchShifterVoice::beginBlock (int numSamples) noexcept
{
    const auto n = std::clamp (numSamples, 0, maxBlockSize);

    // The sweep, one float step per sample as it always ran, in locals: stores to the member tables
    // could otherwise alias the members.
    alignas (16) float phases[maxBlockSize], writtenTo[maxBlockSize];
    auto p = phase;
    auto w = writePosition;
    for (int i = 0; i < n; ++i)
    {
        p += increment;
        while (p < 0.0f)
            p += 1.0f;
        while (p >= 1.0f)
            p -= 1.0f;
        phases[i] = p;
        writes[i] = 2 * w;
        if (++w == capacity)
            w = 0;
        writtenTo[i] = (float) w; // the taps read after the write: a delay of 1 is that sample
    }
    phase = p;
    writePosition = w;
    const auto vectors = (n + width - 1) / width * width;
    std::fill (phases + n, phases + vectors, 0.0f);
    std::fill (writtenTo + n, writtenTo + vectors, 0.0f);

    // The taps depend on the sweep alone, so they are worked out four samples at a time.
    const auto one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f);
    const auto window = _mm_set1_ps (windowLength), base = _mm_set1_ps (baseDelay);
    const auto end = _mm_set1_ps ((float) capacity);
    for (int start = 0; start < vectors; start += width)
    {
        const auto phaseA = _mm_load_ps (phases + start);
        const auto phaseB = _mm_add_ps (phaseA, _mm_sub_ps (half, _mm_and_ps (one, _mm_cmpge_ps (phaseA, half))));
        const auto written = _mm_load_ps (writtenTo + start);
        const auto positionA = readPosition (written, _mm_add_ps (_mm_mul_ps (phaseA, window), base), end);
        const auto positionB = readPosition (written, _mm_add_ps (_mm_mul_ps (phaseB, window), base), end);

        const auto indexA = _mm_cvttps_epi32 (positionA), indexB = _mm_cvttps_epi32 (positionB);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (readsA + start), _mm_add_epi32 (indexA, indexA));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (readsB + start), _mm_add_epi32 (indexB, indexB));

        // A tap's gain, shared by its position's fraction between the pairs before and after it.
        const auto gainA = crossfadeGain (phaseA);
        const auto gainB = _mm_sub_ps (one, gainA);
        const auto afterA = _mm_mul_ps (_mm_sub_ps (positionA, _mm_cvtepi32_ps (indexA)), gainA);
        const auto afterB = _mm_mul_ps (_mm_sub_ps (positionB, _mm_cvtepi32_ps (indexB)), gainB);
        spread (_mm_sub_ps (gainA, afterA), afterA, weightsA + start);
        spread (_mm_sub_ps (gainB, afterB), afterB, weightsB + start);
    }
}
