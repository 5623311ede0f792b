/*
 * Filters a stereo pair in place through a chain of biquad stages. setStage and resetStage fill
 * the lanes of coefficients and state; run loads them into local vectors, works on those and
 * stores the state back. process picks the instantiation of run for the current stage count and
 * deals with a missing channel. Each block is drained before run returns, so no delay carries over
 * to the next. Nothing here locks, so stage changes must not overlap process.
 */
#include "BiquadCascade.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <emmintrin.h>
#include <type_traits>

BiquadCascade::BiquadCascade() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        setStage (i, { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
}

void BiquadCascade::setLane (Bank& bank, int stage, float value) noexcept
{
    // Stage 5 lands in vector 2, lanes 2 and 3.
    auto& lanes = bank[(size_t) (stage / 2)].lane;
    const auto first = (stage % 2) * 2;
    lanes[first] = lanes[first + 1] = value;
}

void BiquadCascade::setStage (int index, const Design& design) noexcept
{
    const auto a0 = design[3];
    // A zero a0 gives five zero coefficients, so the stage falls silent once its two state values
    // have run out.
    const auto a0Inv = ! juce::approximatelyEqual (a0, 0.0f) ? 1.0f / a0 : 0.0f;
    setLane (b0, index, design[0] * a0Inv);
    setLane (b1, index, design[1] * a0Inv);
    setLane (b2, index, design[2] * a0Inv);
    setLane (a1, index, design[4] * a0Inv);
    setLane (a2, index, design[5] * a0Inv);
}

void BiquadCascade::setNumStages (int count) noexcept
{
    // An odd count still computes the spare upper half of the last vector and stores its state, so
    // resetStage is what gives a stage a known start when the count grows.
    numStages = juce::jlimit (1, maxStages, count);
}

void BiquadCascade::resetStage (int index) noexcept
{
    setLane (s1, index, 0.0f);
    setLane (s2, index, 0.0f);
}

void BiquadCascade::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        resetStage (i);
}

void BiquadCascade::snapToZero() noexcept
{
    const auto below = _mm_set1_ps (-1.0e-8f), above = _mm_set1_ps (1.0e-8f);
    for (auto* bank : { &s1, &s2 })
        for (auto& lanes : *bank)
        {
            const auto s = _mm_load_ps (lanes.lane);
            // Both comparisons are false for a NaN, so its mask is empty and the AND clears it.
            const auto keep = _mm_or_ps (_mm_cmplt_ps (s, below), _mm_cmpgt_ps (s, above));
            _mm_store_ps (lanes.lane, _mm_and_ps (s, keep));
        }
}

// Step t feeds sample t to stage 0 while stage k works on sample t - k and the last stage hands
// out sample t - (stages - 1). Near the block's edges some stages have no sample of this block:
// those steps keep such a stage's state as it is.
template <int stages>
void BiquadCascade::run (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    constexpr size_t count = (stages + 1) / 2;
    constexpr int latency = stages - 1;
    constexpr bool lastInUpperHalf = latency % 2 == 1;

    __m128 c0[count], c1[count], c2[count], d1[count], d2[count], z1[count], z2[count], y[count], lag[count];
    for (size_t j = 0; j < count; ++j)
    {
        c0[j] = _mm_load_ps (b0[j].lane);
        c1[j] = _mm_load_ps (b1[j].lane);
        c2[j] = _mm_load_ps (b2[j].lane);
        d1[j] = _mm_load_ps (a1[j].lane);
        d2[j] = _mm_load_ps (a2[j].lane);
        z1[j] = _mm_load_ps (s1[j].lane);
        z2[j] = _mm_load_ps (s2[j].lane);
        y[j] = _mm_setzero_ps();
        const auto first = (float) (2 * j), second = first + 1.0f;
        // _mm_set_ps takes the highest lane first: from lane 0 up, vector 1 gets 2, 2, 3, 3.
        lag[j] = _mm_set_ps (second, second, first, first);
    }

    const auto step = [&] (auto atEdge, int t) {
        // Zeros follow the last sample to drain the chain. Working in place holds because sample t
        // is read before sample t - latency is written.
        const auto input = t < numSamples ? _mm_unpacklo_ps (_mm_load_ss (inL + t), _mm_load_ss (inR + t)) : _mm_setzero_ps();
        __m128 x[count];
        // Stage 0 takes the input, each later stage what its predecessor left in y one step
        // earlier. Every x is therefore built before any y is overwritten.
        x[0] = _mm_movelh_ps (input, y[0]);
        for (size_t j = 1; j < count; ++j)
            x[j] = _mm_shuffle_ps (y[j - 1], y[j], _MM_SHUFFLE (1, 0, 3, 2));

        for (size_t j = 0; j < count; ++j)
        {
            const auto out = _mm_add_ps (_mm_mul_ps (x[j], c0[j]), z1[j]);
            // This needs the old z2, so both new values are worked out before either is stored.
            const auto next1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (x[j], c1[j]), _mm_mul_ps (out, d1[j])), z2[j]);
            const auto next2 = _mm_sub_ps (_mm_mul_ps (x[j], c2[j]), _mm_mul_ps (out, d2[j]));
            if constexpr (decltype (atEdge)::value)
            {
                // A stage is at work when its sample, t - lag, lies within the block.
                const auto time = _mm_set1_ps ((float) t);
                // With 4 stages and 2 samples, step 3 has the lags above 1 and up to 3 at work:
                // stage 2 on sample 1, stage 3 on sample 0.
                const auto working = _mm_and_ps (_mm_cmple_ps (lag[j], time),
                                                 _mm_cmpgt_ps (lag[j], _mm_sub_ps (time, _mm_set1_ps ((float) numSamples))));
                z1[j] = _mm_or_ps (_mm_and_ps (working, next1), _mm_andnot_ps (working, z1[j]));
                z2[j] = _mm_or_ps (_mm_and_ps (working, next2), _mm_andnot_ps (working, z2[j]));
            }
            else
            {
                z1[j] = next1;
                z2[j] = next2;
            }
            // Kept even for an idle stage: the next stage in use reads it one step later for the
            // same sample index, so it is idle then too.
            y[j] = out;
        }

        if (t >= latency)
        {
            const auto last = lastInUpperHalf ? _mm_movehl_ps (y[count - 1], y[count - 1]) : y[count - 1];
            if (outL != nullptr)
                _mm_store_ss (outL + t - latency, last);
            if (outR != nullptr)
                _mm_store_ss (outR + t - latency, _mm_shuffle_ps (last, last, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    };

    const std::true_type edge;
    const std::false_type steady;
    int t = 0;
    // 4 stages and 8 samples take masked steps 0 to 2, steady steps 3 to 7 and masked steps 8 to
    // 10. With 2 samples the steady loop does not run.
    for (; t < std::min (latency, numSamples); ++t)
        step (edge, t);
    for (; t < numSamples; ++t)
        step (steady, t);
    for (; t < numSamples + latency; ++t)
        step (edge, t);

    for (size_t j = 0; j < count; ++j)
    {
        _mm_store_ps (s1[j].lane, z1[j]);
        _mm_store_ps (s2[j].lane, z2[j]);
    }
}

void BiquadCascade::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || (left == nullptr && right == nullptr))
        return;

    // A kernel for each stage count: its loops over the vectors unroll, and the states and
    // last outputs are held in registers rather than memory.
    using Kernel = void (BiquadCascade::*) (const float*, const float*, float*, float*, int) noexcept;
    const auto kernel = [this]() -> Kernel {
        switch (numStages)
        {
            case 1: return &BiquadCascade::run<1>;
            case 2: return &BiquadCascade::run<2>;
            case 3: return &BiquadCascade::run<3>;
            case 4: return &BiquadCascade::run<4>;
            case 5: return &BiquadCascade::run<5>;
            case 6: return &BiquadCascade::run<6>;
            case 7: return &BiquadCascade::run<7>;
            case 8: return &BiquadCascade::run<8>;
            case 9: return &BiquadCascade::run<9>;
            // Covers ten stages only, so a larger maxStages needs further cases.
            default: return &BiquadCascade::run<10>;
        }
    }();

    if (left != nullptr && right != nullptr)
    {
        (this->*kernel) (left, right, left, right, numSamples);
        return;
    }

    // The present channel feeds both lanes; the absent one's lanes get their state back after.
    auto* present = left != nullptr ? left : right;
    const auto absentLane = left == nullptr ? 0 : 1;
    // Copied before the kernel runs, since it advances the lanes of both channels. With right
    // null, lanes 1 and 3 are put back.
    const auto kept1 = s1, kept2 = s2;
    (this->*kernel) (present, present, left, right, numSamples);
    for (size_t j = 0; j < (size_t) numVectors; ++j)
        for (const auto lane : { absentLane, absentLane + 2 })
        {
            s1[j].lane[lane] = kept1[j].lane[lane];
            s2[j].lane[lane] = kept2[j].lane[lane];
        }
}
