#include "FdnReverb.h"

#include "DelayLine.h"
#include "LaneReads.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

constexpr std::array<float, FdnReverb::numLines> lineLengthMs { 23.31f, 29.11f, 34.51f, 41.09f, 47.53f, 53.87f, 61.03f, 67.31f };
constexpr std::array<float, FdnReverb::numLines> oscillatorHz { 0.13f, 0.19f, 0.23f, 0.29f, 0.37f, 0.43f, 0.53f, 0.61f };
constexpr std::array<float, FdnReverb::numDiffusers> diffuserMsLeft { 4.77f, 3.6f, 12.73f, 9.31f };
constexpr std::array<float, FdnReverb::numDiffusers> diffuserMsRight { 5.09f, 3.31f, 13.41f, 8.77f };
constexpr float diffusionGain = 0.625f;
// Modulation depth in samples at 100 %: no line reads more than this off its base length.
constexpr float maxModDepth = 12.0f;
} // namespace

void FdnReverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The longest line at the largest size (1.4 * 67.31 ms) plus 20 ms of modulation headroom.
    lineCapacity = std::max (4, (int) std::floor (0.114234 * sampleRate) + 12);
    lineFrames.assign ((size_t) ((lineCapacity + 2) * numLines), 0.0f);
    lineWritePosition = 0;

    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        lfoRate[k] = oscillatorHz[k];
        lfoPhase[k] = (float) k * 0.37f;
    }
    phaseStepSamples = 0;

    const auto sizeDiffusers = [this] (const auto& ms, auto& delays, auto& chain) {
        for (size_t s = 0; s < (size_t) numDiffusers; ++s)
        {
            delays[s] = (float) (ms[s] * sampleRate / 1000.0);
            chain[s].setCapacity (std::max (4, (int) std::floor (delays[s]) + 12));
        }
    };
    sizeDiffusers (diffuserMsLeft, diffuserDelayLeft, diffuserLeft);
    sizeDiffusers (diffuserMsRight, diffuserDelayRight, diffuserRight);

    highPassCoefficient = (float) (twoPi * 40.0 / sampleRate);
    ramps.prepare (sampleRate);

    setParameters (params);
    reset();
}

void FdnReverb::reset()
{
    std::fill (lineFrames.begin(), lineFrames.end(), 0.0f);
    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& line : *chain)
            line.clear();

    dampState.fill (0.0f);
    highPassState.fill (0.0f);
    previousMod.fill (0.0f);
    skipped = false;
    ramps.reset();
}

void FdnReverb::setParameters (const Params& newParams)
{
    const Params defaults;
    params.size = finiteOr (newParams.size, defaults.size);
    params.decay = finiteOr (newParams.decay, defaults.decay);
    params.damping = finiteOr (newParams.damping, defaults.damping);
    params.modDepth = finiteOr (newParams.modDepth, defaults.modDepth);

    const auto scale = std::clamp (params.size * 0.01f, 0.0f, 1.0f) * 1.1999999f + 0.2f;
    const auto decaySeconds = (double) std::max (params.decay, 0.05f);

    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        const auto t = (double) (scale * lineLengthMs[k] * 0.001f);
        targetLength[k] = (float) std::max (8.0, t * sampleRate);
        gain[k] = decayFeedbackGain (t, decaySeconds);
    }

    // The damping corner moves exponentially from 18 kHz (0 %) down to 700 Hz (100 %).
    const auto dampHz = 18000.0 * std::pow (0.03888888888888889, (double) std::clamp (params.damping * 0.01f, 0.0f, 1.0f));
    dampCoefficient = (float) std::clamp (1.0 - std::exp (-twoPi * dampHz / sampleRate), 0.0, 1.0);
}

using LaneReads::circularReadPoint;
using LaneReads::interpolate;
using LaneReads::turnToLines;

// One channel's allpass chain over a pass, in place, a stage at a time: each stage reads as far
// ahead as its delay allows, then writes what it read.
void FdnReverb::diffuse (float* x, std::array<DelayLine, numDiffusers>& chain,
                         const std::array<float, numDiffusers>& delays, int numSamples) noexcept
{
    alignas (16) float r[maxPass], w[maxPass];
    for (size_t s = 0; s < (size_t) numDiffusers; ++s)
    {
        auto& line = chain[s];
        const auto limit = std::max (1, line.getReadAheadLimit (delays[s]));
        for (int first = 0; first < numSamples; first += limit)
        {
            const auto count = std::min (limit, numSamples - first);
            auto* io = x + first;
            line.readAhead (delays[s], r, count);
            for (int j = 0; j < count; ++j)
                w[j] = io[j] + diffusionGain * r[j];
            line.write (w, count);
            for (int j = 0; j < count; ++j)
                io[j] = r[j] - diffusionGain * w[j];
        }
    }
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    // The sines move once per block; each line's offset ramps from last block's value to this one.
    const auto depth = std::clamp (params.modDepth * 0.01f, 0.0f, 1.0f) * maxModDepth;
    if (skipped)
    {
        // The last block skipped would have left these behind.
        for (size_t k = 0; k < (size_t) numLines; ++k)
            previousMod[k] = std::sin (lfoPhase[k]) * depth;
        skipped = false;
    }

    advanceOscillators (numSamples);
    std::array<float, numLines> newMod {}, change {};
    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        newMod[k] = std::sin (lfoPhase[k]) * depth;
        change[k] = newMod[k] - previousMod[k];
    }

    if (lineFrames.empty())
    {
        // Before prepare there are no lines and the engine is silent.
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
    }
    else
    {
        for (int start = 0; start < numSamples; start += maxPass)
            processPass (left + start, right + start, std::min (maxPass, numSamples - start),
                         Ramp { previousMod.data(), change.data(), start, (float) numSamples });
    }

    previousMod = newMod;

    if (silenceIfNotFinite (left, right, numSamples))
        reset();
}

void FdnReverb::skip (int numSamples) noexcept
{
    if (numSamples < 1)
        return;
    advanceOscillators (numSamples);
    skipped = true;
    if (lineCapacity > 0)
    {
        lineWritePosition += numSamples < lineCapacity ? numSamples : numSamples % lineCapacity;
        if (lineWritePosition >= lineCapacity)
            lineWritePosition -= lineCapacity;
    }
    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& line : *chain)
            line.skip (numSamples);
}

void FdnReverb::advanceOscillators (int numSamples) noexcept
{
    // Hosts keep to one block size: the steps are worked out again only when it changes.
    if (numSamples != phaseStepSamples)
    {
        for (size_t k = 0; k < (size_t) numLines; ++k)
            phaseStep[k] = (float) (lfoRate[k] * twoPi * numSamples / sampleRate);
        phaseStepSamples = numSamples;
    }

    const auto twoPiF = (float) twoPi;
    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        lfoPhase[k] += phaseStep[k];
        while (lfoPhase[k] > twoPiF)
            lfoPhase[k] -= twoPiF;
    }
}

bool FdnReverb::isSettled() const noexcept
{
    return ramps.isSettled (freeze) && lineLength == targetLength;
}

void FdnReverb::beginPassRamps (int numSamples, Ramps& pass) noexcept
{
    if (ramps.takeAtOnce (freeze))
    {
        lineLength = targetLength;
        usedGain = gain;
    }
    if (ramps.canStartFade() && lineLength != targetLength)
    {
        fadeFromLength = lineLength;
        fadeFromGain = usedGain;
        lineLength = targetLength;
        ramps.startFade();
    }
    ramps.fill (freeze, numSamples, pass);
}

void FdnReverb::processPass (float* left, float* right, int numSamples, const Ramp& ramp) noexcept
{
    alignas (16) float dL[maxPass], dR[maxPass];
    std::copy (left, left + numSamples, dL);
    std::copy (right, right + numSamples, dR);
    diffuse (dL, diffuserLeft, diffuserDelayLeft, numSamples);
    diffuse (dR, diffuserRight, diffuserDelayRight, numSamples);

    // As the lines take the diffused input: left, right, left, right in both groups.
    alignas (16) float inject[maxPass][4];
    for (int j = 0; j < numSamples; ++j)
    {
        inject[j][0] = inject[j][2] = 0.5f * dL[j];
        inject[j][1] = inject[j][3] = 0.5f * dR[j];
    }

    Ramps pass;
    beginPassRamps (numSamples, pass);

    // While every line is longer than a stretch of samples, the stretch's reads all come from before
    // it: read them all, then mix, then write the feedback.
    auto shortestLine = *std::min_element (lineLength.begin(), lineLength.end());
    if (pass.fading)
        shortestLine = std::min (shortestLine, *std::min_element (fadeFromLength.begin(), fadeFromLength.end()));
    const auto stretch = std::clamp ((int) (shortestLine - maxModDepth) - 3, 1, numSamples);
    alignas (16) float y[maxPass + 4][numLines];
    alignas (16) float feedback[maxPass + 4], lateLeft[maxPass + 4], lateRight[maxPass + 4];
    for (int first = 0; first < numSamples; first += stretch)
    {
        const auto count = std::min (stretch, numSamples - first);
        if (pass.fading)
            readLines<true> (ramp, first, count, pass.newShare + first, y);
        else
            readLines<false> (ramp, first, count, nullptr, y);
        mixLines (y, count, feedback, lateLeft + first, lateRight + first);
        writeLines (y, feedback, inject + first, count, pass.active ? pass.newShare + first : nullptr,
                    pass.active ? pass.frozen + first : nullptr);
    }
    usedGain = gain;

    std::copy (lateLeft, lateLeft + numSamples, left);
    std::copy (lateRight, lateRight + numSamples, right);
}

// The 8 lines' interpolated, damped and high-passed reads for count samples from the pass's sample
// first on; none of them may read a frame that these samples write. While fading, each line is
// read at its old length too and the two reads crossfade by newShare.
template <bool fading>
void FdnReverb::readLines (const Ramp& ramp, int first, int count, const float* newShare, float (*out)[numLines]) noexcept
{
    __m128 damp[groups], highPass[groups], previous[groups], change[groups], length[groups], fadeLength[groups];
    for (int g = 0; g < groups; ++g)
    {
        damp[g] = _mm_loadu_ps (dampState.data() + 4 * g);
        highPass[g] = _mm_loadu_ps (highPassState.data() + 4 * g);
        previous[g] = _mm_loadu_ps (ramp.previous + 4 * g);
        change[g] = _mm_loadu_ps (ramp.change + 4 * g);
        length[g] = _mm_loadu_ps (lineLength.data() + 4 * g);
        fadeLength[g] = _mm_loadu_ps (fadeFromLength.data() + 4 * g);
    }
    const auto dampC = _mm_set1_ps (dampCoefficient);
    const auto highPassC = _mm_set1_ps (highPassCoefficient);
    const auto capacity = _mm_set1_ps ((float) lineCapacity);
    const auto maxDelay = _mm_set1_ps ((float) (lineCapacity - 2));
    const auto* frames = lineFrames.data();
    auto writeAt = lineWritePosition;

    for (int j = 0; j < count; ++j)
    {
        // The offsets ramp linearly across the host's block, sample i of n at i / n.
        const auto f = _mm_set1_ps ((float) (ramp.first + first + j) / ramp.blockLength);
        const auto writePosition = _mm_set1_ps ((float) writeAt);
        alignas (16) int32_t at[numLines], fadeAt[numLines];
        alignas (16) float fraction[numLines], fadeFraction[numLines];
        const auto lanes = [] (int g) { return _mm_setr_epi32 (4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3); };
        for (int g = 0; g < groups; ++g)
        {
            const auto offset = _mm_add_ps (previous[g], _mm_mul_ps (change[g], f));
            const auto point = circularReadPoint (_mm_add_ps (length[g], offset), writePosition, capacity, maxDelay);
            _mm_store_si128 (reinterpret_cast<__m128i*> (at + 4 * g), _mm_add_epi32 (_mm_slli_epi32 (point.index, 3), lanes (g)));
            _mm_store_ps (fraction + 4 * g, point.fraction);
            if constexpr (fading)
            {
                const auto old = circularReadPoint (_mm_add_ps (fadeLength[g], offset), writePosition, capacity, maxDelay);
                _mm_store_si128 (reinterpret_cast<__m128i*> (fadeAt + 4 * g), _mm_add_epi32 (_mm_slli_epi32 (old.index, 3), lanes (g)));
                _mm_store_ps (fadeFraction + 4 * g, old.fraction);
            }
        }
        const auto read = [frames] (const int32_t* a, const float* fractions) {
            const auto earlier = _mm_setr_ps (frames[a[0]], frames[a[1]], frames[a[2]], frames[a[3]]);
            const auto later = _mm_setr_ps (frames[a[0] + numLines], frames[a[1] + numLines],
                                            frames[a[2] + numLines], frames[a[3] + numLines]);
            return interpolate (earlier, later, _mm_load_ps (fractions));
        };
        for (int g = 0; g < groups; ++g)
        {
            auto x = read (at + 4 * g, fraction + 4 * g);
            if constexpr (fading)
                x = interpolate (read (fadeAt + 4 * g, fadeFraction + 4 * g), x, _mm_set1_ps (newShare[j]));
            damp[g] = _mm_add_ps (damp[g], _mm_mul_ps (_mm_sub_ps (x, damp[g]), dampC));
            highPass[g] = _mm_add_ps (highPass[g], _mm_mul_ps (_mm_sub_ps (damp[g], highPass[g]), highPassC));
            _mm_store_ps (out[j] + 4 * g, _mm_sub_ps (damp[g], highPass[g]));
        }
        if (++writeAt == lineCapacity)
            writeAt = 0;
    }

    for (int g = 0; g < groups; ++g)
    {
        _mm_storeu_ps (dampState.data() + 4 * g, damp[g]);
        _mm_storeu_ps (highPassState.data() + 4 * g, highPass[g]);
    }
}

// The Householder term and the stereo output of count samples from their line outputs, four
// samples at a time; each sum still adds the lines in order.
void FdnReverb::mixLines (float (*y)[numLines], int count, float* feedback, float* left, float* right) noexcept
{
    for (int j = count; j < ((count + 3) & ~3); ++j)
        std::fill (y[j], y[j] + numLines, 0.0f);

    for (int j = 0; j < count; j += 4)
    {
        // v[k] holds line k of the four samples.
        __m128 v[numLines];
        const auto sum = turnToLines (y + j, v);
        _mm_store_ps (feedback + j, _mm_mul_ps (_mm_mul_ps (sum, _mm_set1_ps (-2.0f)), _mm_set1_ps (0.125f)));

        const auto share = _mm_set1_ps (0.35f);
        const auto l = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (v[0], v[2]), v[4]), v[6]);
        const auto r = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (v[1], v[3]), v[5]), v[7]);
        _mm_storeu_ps (left + j, _mm_mul_ps (l, share));
        _mm_storeu_ps (right + j, _mm_mul_ps (r, share));
    }
}

// The lines' inputs for count samples: the feedback at each line's decay gain plus the diffused
// input, or while frozen the feedback alone; each sample writes the next frame. Under way to a new
// size or into or out of freeze (newShare and frozen given), each sample's gains and input share.
void FdnReverb::writeLines (const float (*y)[numLines], const float* feedback, const float (*inject)[4], int count,
                            const float* newShare, const float* frozen) noexcept
{
    __m128 lineGain[groups];
    for (int g = 0; g < groups; ++g)
        lineGain[g] = _mm_loadu_ps (gain.data() + 4 * g);
    auto* frames = lineFrames.data();
    auto* repeat = frames + lineCapacity * numLines;
    auto writeAt = lineWritePosition;

    for (int j = 0; j < count; ++j)
    {
        const auto h = _mm_set1_ps (feedback[j]);
        const auto in = _mm_load_ps (inject[j]);
        __m128 out[groups];
        if (newShare != nullptr)
        {
            const auto one = _mm_set1_ps (1.0f), share = _mm_set1_ps (newShare[j]), held = _mm_set1_ps (frozen[j]);
            const auto input = _mm_mul_ps (in, _mm_sub_ps (one, held));
            for (int g = 0; g < groups; ++g)
            {
                const auto g0 = interpolate (_mm_loadu_ps (fadeFromGain.data() + 4 * g), lineGain[g], share);
                const auto u = _mm_add_ps (_mm_load_ps (y[j] + 4 * g), h);
                out[g] = _mm_add_ps (_mm_mul_ps (u, interpolate (g0, one, held)), input);
            }
        }
        else
        {
            for (int g = 0; g < groups; ++g)
            {
                const auto u = _mm_add_ps (_mm_load_ps (y[j] + 4 * g), h);
                out[g] = freeze ? u : _mm_add_ps (_mm_mul_ps (u, lineGain[g]), in);
            }
        }
        for (int g = 0; g < groups; ++g)
            _mm_storeu_ps (frames + writeAt * numLines + 4 * g, out[g]);
        if (writeAt < 2)
            for (int g = 0; g < groups; ++g)
                _mm_storeu_ps (repeat + writeAt * numLines + 4 * g, out[g]);
        if (++writeAt == lineCapacity)
            writeAt = 0;
    }

    lineWritePosition = writeAt;
}
