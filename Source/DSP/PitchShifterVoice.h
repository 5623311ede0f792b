#pragma once

#include <emmintrin.h>

#include <vector>

// Pitch shift of a stereo signal by two taps sweeping through a delay window half a window apart,
// crossfaded so that each tap is silent where its delay jumps back. Both channels share the sweep,
// so the taps' positions and gains are worked out once for the pair, a block ahead of the samples.
// Call prepare before the first block.
class PitchShifterVoice
{
public:
    // The most samples one `beginBlock` takes: its tables are fixed arrays.
    static constexpr int maxBlockSize = 64;

    void prepare (double newSampleRate);
    void reset() noexcept;
    void setSemitones (float semitones) noexcept;

    // Advances the sweep by numSamples (at most maxBlockSize) and works out their taps; then
    // `processSample` takes those samples in order, from 0.
    void beginBlock (int numSamples) noexcept;

    // Writes sample i of the block, a left/right pair in the low two lanes, and answers its shifted
    // pair there. Inline, so that the caller's own work on each sample overlaps the voice's.
    __m128 processSample (int i, __m128 input) noexcept
    {
        auto* pairs = line.data();
        storePair (pairs + writes[i], input);
        if (writes[i] < 4)
            storePair (pairs + 2 * capacity + writes[i], input);

        // Each tap reads [left, right] of the samples before and after its position.
        const auto a = _mm_loadu_ps (pairs + readsA[i]);
        const auto b = _mm_loadu_ps (pairs + readsB[i]);
        const auto sum = _mm_add_ps (_mm_mul_ps (a, weightsA[i]), _mm_mul_ps (b, weightsB[i]));
        return _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
    }

private:
    static void storePair (float* destination, __m128 pair) noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (destination), pair);
    }

    // A circular buffer of interleaved left/right pairs, read as DelayLine reads (delays clamped
    // to [1, capacity - 2]), with the first two pairs repeated past the end, so that reading a pair
    // and the one after it never wraps.
    std::vector<float> line;
    int capacity = 0; // in pairs, without the repeated two
    int writePosition = 0;

    double sampleRate = 44100.0;
    float windowLength = 2048.0f;
    float baseDelay = 64.0f;
    float phase = 0.0f;
    float increment = 0.0f;

    // Per sample of the block, as offsets in floats into the line: where its pair is written and
    // where each tap reads its two pairs; and each tap's weights of those two pairs, as
    // [before, before, after, after] for left, right, left, right.
    int writes[maxBlockSize] {}, readsA[maxBlockSize] {}, readsB[maxBlockSize] {};
    __m128 weightsA[maxBlockSize] {}, weightsB[maxBlockSize] {};
};
