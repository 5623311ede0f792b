#pragma once

#include <cstddef>
#include <xmmintrin.h>
#include <emmintrin.h>

// DelayLine reads four at a time in SSE lanes, and the turn from lines side by side to samples side
// by side, for the reverbs that keep their lines interleaved.
namespace LaneReads
{
struct ReadPoint
{
    __m128i index;   // the earlier sample's index in the circular line
    __m128 fraction; // share of the later sample
};

// DelayLine::read's clamp and wrap for four reads, in the same float steps so that they round the
// same: a delay above capacity - 2 reads capacity - 2, one below 1 (or NaN) reads 1. A position
// just below 0 can round up to the capacity when wrapped; DelayLine then reads index 0 with a
// fraction of 0, here it stays at index capacity (fraction 0), and the callers read there what
// index 0 holds.
inline ReadPoint circularReadPoint (__m128 delay, __m128 writePosition, __m128 capacity, __m128 maxDelay) noexcept
{
    delay = _mm_min_ps (_mm_max_ps (delay, _mm_set1_ps (1.0f)), maxDelay);
    auto position = _mm_sub_ps (writePosition, delay);
    position = _mm_add_ps (position, _mm_and_ps (_mm_cmplt_ps (position, _mm_setzero_ps()), capacity));
    const auto index = _mm_cvttps_epi32 (position);
    return { index, _mm_sub_ps (position, _mm_cvtepi32_ps (index)) };
}

inline __m128 interpolate (__m128 earlier, __m128 later, __m128 fraction) noexcept
{
    return _mm_add_ps (earlier, _mm_mul_ps (_mm_sub_ps (later, earlier), fraction));
}

// Four consecutive samples' line outputs, rows of numLines from y on, turned so that lines[k] holds
// line k of the four samples. Returns the sum of the lines, added in order from line 0.
template <size_t numLines>
inline __m128 turnToLines (const float (*y)[numLines], __m128 (&lines)[numLines]) noexcept
{
    for (size_t g = 0; g < numLines / 4; ++g)
    {
        auto& v0 = lines[4 * g];
        auto& v1 = lines[4 * g + 1];
        auto& v2 = lines[4 * g + 2];
        auto& v3 = lines[4 * g + 3];
        v0 = _mm_load_ps (y[0] + 4 * g);
        v1 = _mm_load_ps (y[1] + 4 * g);
        v2 = _mm_load_ps (y[2] + 4 * g);
        v3 = _mm_load_ps (y[3] + 4 * g);
        _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
    }

    auto sum = _mm_setzero_ps();
    for (auto line : lines)
        sum = _mm_add_ps (sum, line);
    return sum;
}
} // namespace LaneReads
