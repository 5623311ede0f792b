#include "HallReverb.h"

#include "DelayLine.h"
#include "LaneReads.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

constexpr std::array<float, HallReverb::numLines> lineLengthMs { 19.31f, 23.71f, 28.13f, 31.79f, 36.71f, 41.53f,
                                                                 45.97f, 50.33f, 55.11f, 59.83f, 64.27f, 68.91f,
                                                                 73.39f, 78.17f, 82.61f, 87.29f };
constexpr std::array<float, HallReverb::numDiffusers> diffuserMsLeft { 0.79f, 2.03f, 4.77f, 3.6f, 8.13f, 12.73f, 17.31f, 22.79f };
constexpr std::array<float, HallReverb::numDiffusers> diffuserMsRight { 0.91f, 2.27f, 5.09f, 3.31f, 8.71f, 13.41f, 16.87f, 23.53f };
constexpr std::array<float, HallReverb::numEarlyTaps> earlyTapMs { 8.3f, 13.7f, 19.1f, 24.3f, 29.9f, 35.1f,
                                                                   41.7f, 47.3f, 53.9f, 59.1f, 66.3f, 72.7f };
constexpr std::array<float, HallReverb::numEarlyTaps> earlyTapGain { 0.84f, -0.71f, 0.63f, -0.55f, 0.48f, -0.42f,
                                                                     0.37f, -0.32f, 0.28f, -0.24f, 0.21f, -0.18f };

// Modulation depth in samples at 100 %, and the largest smoothed diffuser offset (depth * 0.4) with
// a margin for rounding.
constexpr float maxModDepth = 26.0f;
constexpr float maxDiffuserMod = 11.0f;

float clampedPercent (float percent) { return std::clamp (percent * 0.01f, 0.0f, 1.0f); }

constexpr uint32_t xorshift (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// xorshift is linear over GF(2), so many steps at once are a 32x32 bit matrix, applied here as four
// tables of the combined columns for each byte of the state.
struct JumpTable
{
    uint32_t byColumn[4][256];

    uint32_t operator() (uint32_t x) const noexcept
    {
        return byColumn[0][x & 0xFFu] ^ byColumn[1][(x >> 8) & 0xFFu] ^ byColumn[2][(x >> 16) & 0xFFu]
               ^ byColumn[3][x >> 24];
    }
};

constexpr JumpTable makeJumpTable (int steps)
{
    uint32_t columns[32] {};
    for (int bit = 0; bit < 32; ++bit)
    {
        auto x = 1u << bit;
        for (int i = 0; i < steps; ++i)
            x = xorshift (x);
        columns[bit] = x;
    }

    JumpTable table {};
    for (int byte = 0; byte < 4; ++byte)
        for (uint32_t value = 0; value < 256; ++value)
            for (int bit = 0; bit < 8; ++bit)
                if ((value >> bit) & 1u)
                    table.byColumn[byte][value] ^= columns[byte * 8 + bit];
    return table;
}

constexpr int drawsPerSample = 32;
// Draws 0 to 5 of a sample (the diffusers left 0 to 2 and right 0 to 2) are never used.
constexpr int firstKeptDraw = 6;

// Four xorshift steps side by side.
inline __m128i stepRandom (__m128i x) noexcept
{
    x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 13));
    x = _mm_xor_si128 (x, _mm_srli_epi32 (x, 17));
    return _mm_xor_si128 (x, _mm_slli_epi32 (x, 5));
}

// (x & 0xFFFF) / 32768 - 1: every step of it is exact, so this order gives the same values.
inline __m128 randomValue (__m128i x) noexcept
{
    const auto centred = _mm_sub_epi32 (_mm_and_si128 (x, _mm_set1_epi32 (0xFFFF)), _mm_set1_epi32 (32768));
    return _mm_mul_ps (_mm_cvtepi32_ps (centred), _mm_set1_ps (1.0f / 32768.0f));
}

} // namespace

using LaneReads::circularReadPoint;
using LaneReads::interpolate;
using LaneReads::turnToLines;

void HallReverb::RunLine::setCapacity (int numSamples)
{
    capacity = numSamples;
    // Room for a thousand samples of passes (or a capacity's worth) before the history moves back.
    memory.assign ((size_t) (2 * capacity + std::max (capacity, 1024) + passSpace), 0.0f);
    writeIndex = capacity;
    circularWrite = 0;
}

void HallReverb::RunLine::clear() noexcept
{
    std::fill (memory.begin(), memory.end(), 0.0f);
}

void HallReverb::RunLine::makeRoomForPass() noexcept
{
    if (writeIndex + passSpace <= (int) memory.size())
        return;

    std::memmove (memory.data(), memory.data() + writeIndex - capacity, (size_t) capacity * sizeof (float));
    writeIndex = capacity;
}

void HallReverb::RunLine::advance (int numSamples) noexcept
{
    writeIndex += numSamples;
    circularWrite = (circularWrite + numSamples) % capacity;
}

std::array<uint32_t, HallReverb::randomBatch> HallReverb::firstRandomLanes() noexcept
{
    // Lane i starts just before sample i's first kept draw.
    std::array<uint32_t, randomBatch> lanes {};
    auto x = 22222u;
    for (auto& lane : lanes)
    {
        for (int i = 0; i < drawsPerSample; ++i)
        {
            if (i == firstKeptDraw)
                lane = x;
            x = xorshift (x);
        }
    }
    return lanes;
}

void HallReverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The longest line at the largest size (1.6 * 87.29 ms) plus 30 ms of modulation headroom.
    lineCapacity = std::max (4, (int) std::floor (0.169664 * sampleRate) + 12);
    lineFrames.assign ((size_t) ((lineCapacity + 2) * numLines), 0.0f);
    lineWritePosition = 0;

    for (int k = 0; k < numLines; ++k)
        lineModCoefficient[(size_t) k] = 0.0006f + (float) k * 0.0009f / 16.0f;
    ramps.prepare (sampleRate);

    const auto sizeDiffusers = [this] (const auto& ms, DiffuserChain& chain) {
        for (size_t s = 0; s < (size_t) numDiffusers; ++s)
        {
            auto& stage = chain[s];
            stage.delay = (float) (ms[s] * 0.001 * sampleRate);
            stage.line.setCapacity (std::max (4, (int) std::floor (stage.delay) + 68));
            stage.tap = DelayLine::makeTap (stage.delay, stage.line.capacity);
            // A step of n samples must read nothing younger than n samples: its last sample's reads
            // then fall just before the step.
            const auto youngestRead = s == 3 || s == 6 ? (int) std::floor (stage.delay - maxDiffuserMod) - 1
                                                       : stage.tap.offset - 1;
            stage.step = std::clamp (youngestRead, 1, 4);
        }
    };
    sizeDiffusers (diffuserMsLeft, diffuserLeft);
    sizeDiffusers (diffuserMsRight, diffuserRight);

    earlyLeft.setCapacity (std::max (4, (int) std::floor (0.0727 * sampleRate) + 68));
    earlyRight.setCapacity (earlyLeft.capacity);
    for (size_t j = 0; j < (size_t) numEarlyTaps; ++j)
        earlyTaps[j] = DelayLine::makeTap ((float) (earlyTapMs[j] * 0.001 * sampleRate), earlyLeft.capacity);

    setParameters (params);
    reset();
}

void HallReverb::reset()
{
    std::fill (lineFrames.begin(), lineFrames.end(), 0.0f);
    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& stage : *chain)
            stage.line.clear();
    earlyLeft.clear();
    earlyRight.clear();

    crossoverState.fill (0.0f);
    dampState.fill (0.0f);
    lineMod.fill (0.0f);
    diffuserMod.fill (0.0f);
    ramps.reset();
}

void HallReverb::setParameters (const Params& newParams)
{
    const Params defaults;
    params.size = finiteOr (newParams.size, defaults.size);
    params.decay = finiteOr (newParams.decay, defaults.decay);
    params.damping = finiteOr (newParams.damping, defaults.damping);
    params.modDepth = finiteOr (newParams.modDepth, defaults.modDepth);
    params.diffusion = finiteOr (newParams.diffusion, defaults.diffusion);
    params.bassMult = finiteOr (newParams.bassMult, defaults.bassMult);
    params.crossover = finiteOr (newParams.crossover, defaults.crossover);
    params.early = finiteOr (newParams.early, defaults.early);

    const auto scale = clampedPercent (params.size) * 1.35f + 0.25f;
    const auto decayHigh = std::max (params.decay, 0.05f);
    const auto decayLow = std::max (decayHigh * std::clamp (params.bassMult, 0.2f, 4.0f), 0.05f);

    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        const auto t = (double) (scale * lineLengthMs[k] * 0.001f);
        targetLength[k] = (float) std::max (16.0, t * sampleRate);
        gainHigh[k] = decayFeedbackGain (t, decayHigh);
        gainLow[k] = decayFeedbackGain (t, decayLow);
    }

    const auto crossoverHz = (double) std::clamp (params.crossover, 40.0f, 2000.0f);
    crossoverCoefficient = (float) std::clamp (1.0 - std::exp (-twoPi * crossoverHz / sampleRate), 0.0, 1.0);

    // The damping corner moves exponentially from 19 kHz (0 %) down to 2.2 kHz (100 %).
    const auto dampHz = 19000.0 * std::pow (0.11578947368421053, (double) clampedPercent (params.damping));
    dampCoefficient = (float) std::clamp (1.0 - std::exp (-twoPi * dampHz / sampleRate), 0.0, 1.0);

    diffusionGain = clampedPercent (params.diffusion) * 0.4f + 0.35f;
}

void HallReverb::drawSamples() noexcept
{
    // Four registers of four lanes: four independent chains of steps keep the shifts busy.
    constexpr int registers = randomBatch / 4;
    __m128i x[registers];
    for (int q = 0; q < registers; ++q)
        x[q] = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (randomLanes.data() + 4 * q));

    const auto skip = [&x] (int draws) {
        for (int i = 0; i < draws; ++i)
            for (auto& lanes : x)
                lanes = stepRandom (lanes);
    };
    __m128 kept[drawsKept][registers];
    const auto keep = [&x, &kept] (int d) {
        for (int q = 0; q < registers; ++q)
        {
            x[q] = stepRandom (x[q]);
            kept[d][q] = randomValue (x[q]);
        }
    };

    // The draws in the order each sample makes them: left 0, right 0, ... left 7, right 7, then the
    // lines; each lane starts just before left 3.
    keep (0);
    keep (1);
    skip (4);
    keep (2);
    keep (3);
    skip (2);
    for (int k = 0; k < numLines; ++k)
        keep (4 + k);

    // Lane i holds sample i's draws: turn them into rows of one sample each.
    auto* rows = randomRows.data() + randomRowCount * drawsKept;
    for (int q = 0; q < registers; ++q, rows += 4 * drawsKept)
        for (int d = 0; d < drawsKept; d += 4)
        {
            auto r0 = kept[d][q], r1 = kept[d + 1][q], r2 = kept[d + 2][q], r3 = kept[d + 3][q];
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_storeu_ps (rows + d, r0);
            _mm_storeu_ps (rows + drawsKept + d, r1);
            _mm_storeu_ps (rows + 2 * drawsKept + d, r2);
            _mm_storeu_ps (rows + 3 * drawsKept + d, r3);
        }
    randomRowCount += randomBatch;

    for (int q = 0; q < registers; ++q)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (randomLanes.data() + 4 * q), x[q]);
    // After its sample's draws a lane stands where the next lane's sample began: from there to just
    // before its own next sample's first kept draw, a batch on.
    static constexpr auto batchOn = makeJumpTable ((randomBatch - 1) * drawsPerSample + firstKeptDraw);
    for (auto& lane : randomLanes)
        lane = batchOn (lane);
}

// Reads of a fixed tap, four consecutive samples from j on.
struct HallReverb::TapRead
{
    explicit TapRead (Diffuser& stage) noexcept
        : history (stage.line.writePointer() - stage.tap.offset), weight (_mm_set1_ps (stage.tap.weight)) {}

    __m128 operator() (int j) const noexcept
    {
        return interpolate (_mm_loadu_ps (history + j), _mm_loadu_ps (history + j + 1), weight);
    }

    const float* history;
    __m128 weight;
};

// Reads of a modulated stage, four consecutive samples from j on, each at its own delay.
struct HallReverb::ModulatedRead
{
    ModulatedRead (Diffuser& stage, const float* modsOfStage) noexcept
        : history (stage.line.writePointer()), mods (modsOfStage),
          capacity (_mm_set1_epi32 (stage.line.capacity)), capacityFloat (_mm_cvtepi32_ps (capacity)),
          maxDelay (_mm_set1_ps ((float) (stage.line.capacity - 2))), delay (_mm_set1_ps (stage.delay)),
          firstWrite (_mm_add_epi32 (_mm_set1_epi32 (stage.line.circularWrite), _mm_setr_epi32 (0, 1, 2, 3)))
    {
    }

    __m128 operator() (int j) const noexcept
    {
        // Where the circular line would write at each of the four samples.
        auto at = _mm_add_epi32 (firstWrite, _mm_set1_epi32 (j));
        at = _mm_sub_epi32 (at, _mm_andnot_si128 (_mm_cmplt_epi32 (at, capacity), capacity));
        const auto point = circularReadPoint (_mm_add_ps (delay, _mm_loadu_ps (mods + j)), _mm_cvtepi32_ps (at),
                                              capacityFloat, maxDelay);

        // The earlier sample's age, then its place in the straight history.
        auto age = _mm_sub_epi32 (at, point.index);
        age = _mm_add_epi32 (age, _mm_and_si128 (_mm_cmplt_epi32 (age, _mm_set1_epi32 (1)), capacity));
        const auto* h = history + j;
        // Mostly all four are equally old, and so side by side.
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (age, _mm_shuffle_epi32 (age, 0))) == 0xFFFF)
        {
            const auto* earlier = h - _mm_cvtsi128_si32 (age);
            return interpolate (_mm_loadu_ps (earlier), _mm_loadu_ps (earlier + 1), point.fraction);
        }
        alignas (16) int32_t offset[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (offset), _mm_sub_epi32 (_mm_setr_epi32 (0, 1, 2, 3), age));
        const auto earlier = _mm_setr_ps (h[offset[0]], h[offset[1]], h[offset[2]], h[offset[3]]);
        const auto later = _mm_setr_ps (h[offset[0] + 1], h[offset[1] + 1], h[offset[2] + 1], h[offset[3] + 1]);
        return interpolate (earlier, later, point.fraction);
    }

    const float* history;
    const float* mods;
    __m128i capacity;
    __m128 capacityFloat, maxDelay, delay;
    __m128i firstWrite;
};

// Both channels' allpass chains over a pass, stage after stage; x holds the input and receives the
// output, spare is scratch of the same size.
void HallReverb::diffuse (std::array<float*, 2> x, std::array<float*, 2> spare, const float (&mods)[4][passSpace],
                          int numSamples) noexcept
{
    const auto g = _mm_set1_ps (diffusionGain);
    const auto run = [g, &x, &spare, numSamples] (Diffuser& left, Diffuser& right, const auto& readLeft, const auto& readRight) {
        auto* historyLeft = left.line.writePointer();
        auto* historyRight = right.line.writePointer();
        // A step shorter than four leaves its last samples wrong; the next step writes them again.
        const auto step = std::min (left.step, right.step);
        for (int j = 0; j < numSamples; j += step)
        {
            const auto rL = readLeft (j), rR = readRight (j);
            const auto wL = _mm_add_ps (_mm_loadu_ps (x[0] + j), _mm_mul_ps (g, rL));
            const auto wR = _mm_add_ps (_mm_loadu_ps (x[1] + j), _mm_mul_ps (g, rR));
            _mm_storeu_ps (historyLeft + j, wL);
            _mm_storeu_ps (historyRight + j, wR);
            _mm_storeu_ps (spare[0] + j, _mm_sub_ps (rL, _mm_mul_ps (g, wL)));
            _mm_storeu_ps (spare[1] + j, _mm_sub_ps (rR, _mm_mul_ps (g, wR)));
        }
        for (size_t c = 0; c < 2; ++c)
            std::swap (x[c], spare[c]);
    };

    for (size_t s = 0; s < (size_t) numDiffusers; ++s)
    {
        auto& left = diffuserLeft[s];
        auto& right = diffuserRight[s];
        // Only the fourth and seventh stages are modulated; the others read a fixed tap.
        if (s == 3 || s == 6)
            run (left, right, ModulatedRead (left, mods[s == 3 ? 0 : 2]), ModulatedRead (right, mods[s == 3 ? 1 : 3]));
        else
            run (left, right, TapRead (left), TapRead (right));
    }
}

void HallReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (lineFrames.empty())
    {
        // Before prepare there are no lines and the engine is silent; the generator still moves on.
        for (int done = 0; done < numSamples;)
        {
            if (randomRowCount == 0)
                drawSamples();
            const auto count = std::min (randomRowCount, numSamples - done);
            dropRandomRows (count);
            done += count;
        }
        std::fill (left, left + std::max (0, numSamples), 0.0f);
        std::fill (right, right + std::max (0, numSamples), 0.0f);
        return;
    }

    for (int start = 0; start < numSamples; start += maxPass)
        processPass (left + start, right + start, std::min (maxPass, numSamples - start));

    if (silenceIfNotFinite (left, right, numSamples))
        reset();
}

// The first count rows are used: the rest move to the front.
void HallReverb::dropRandomRows (int count) noexcept
{
    randomRowCount -= count;
    std::copy (randomRows.begin() + count * drawsKept, randomRows.begin() + (count + randomRowCount) * drawsKept,
               randomRows.begin());
}

bool HallReverb::isSettled() const noexcept
{
    return ramps.isSettled (freeze) && lineLength == targetLength;
}

void HallReverb::beginPassRamps (int numSamples, Ramps& pass) noexcept
{
    if (ramps.takeAtOnce (freeze))
    {
        lineLength = targetLength;
        usedGainHigh = gainHigh;
        usedGainLow = gainLow;
    }
    if (ramps.canStartFade() && lineLength != targetLength)
    {
        fadeFromLength = lineLength;
        fadeFromGainHigh = usedGainHigh;
        fadeFromGainLow = usedGainLow;
        lineLength = targetLength;
        ramps.startFade();
    }
    ramps.fill (freeze, numSamples, pass);
}

void HallReverb::processPass (float* left, float* right, int numSamples) noexcept
{
    const auto depth = clampedPercent (params.modDepth) * maxModDepth;
    const auto padded = (numSamples + 3) & ~3;

    while (randomRowCount < padded)
        drawSamples();

    Ramps pass;
    beginPassRamps (numSamples, pass);

    alignas (16) float mods[4][passSpace] {};
    alignas (16) ReadPoints lineReads[maxPass], fadeReads[maxPass];
    modulate (depth, numSamples, padded, mods, lineReads, pass.fading ? fadeReads : nullptr);

    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& stage : *chain)
            stage.line.makeRoomForPass();
    earlyLeft.makeRoomForPass();
    earlyRight.makeRoomForPass();

    // An even number of stages: the chains end in the buffers they start from.
    static_assert (numDiffusers % 2 == 0);
    alignas (16) float dL[passSpace] {}, dR[passSpace] {}, spareLeft[passSpace] {}, spareRight[passSpace] {};
    std::copy (left, left + numSamples, dL);
    std::copy (right, right + numSamples, dR);
    diffuse ({ dL, dR }, { spareLeft, spareRight }, mods, numSamples);

    alignas (16) float early[2][passSpace], inject[passSpace][4];
    addEarlyReflections (dL, dR, padded, early, inject);

    // While every line is longer than a stretch of samples, the stretch's reads all come from before
    // it: read them all, then mix, then write the feedback.
    auto shortestLine = *std::min_element (lineLength.begin(), lineLength.end());
    if (pass.fading)
        shortestLine = std::min (shortestLine, *std::min_element (fadeFromLength.begin(), fadeFromLength.end()));
    const auto stretch = std::clamp ((int) (shortestLine - maxModDepth) - 3, 1, numSamples);
    alignas (16) float y[passSpace][numLines];
    alignas (16) float feedback[passSpace], lateLeft[passSpace], lateRight[passSpace];
    for (int first = 0; first < numSamples; first += stretch)
    {
        const auto count = std::min (stretch, numSamples - first);
        readLines (lineReads + first, pass.fading ? fadeReads + first : nullptr, pass.newShare + first, count, y);
        mixLines (y, count, feedback, lateLeft + first, lateRight + first);
        writeLines (y, feedback, inject + first, count, pass.active ? pass.newShare + first : nullptr,
                    pass.active ? pass.frozen + first : nullptr);
    }
    usedGainHigh = gainHigh;
    usedGainLow = gainLow;

    const auto earlyAmount = clampedPercent (params.early);
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = lateLeft[i] + early[0][i] * earlyAmount;
        right[i] = lateRight[i] + early[1][i] * earlyAmount;
    }

    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& stage : *chain)
            stage.line.advance (numSamples);
    earlyLeft.advance (numSamples);
    earlyRight.advance (numSamples);

    dropRandomRows (numSamples);
}

// The modulation of a pass, which depends on the random draws alone: the modulated diffuser stages'
// offsets as each sample's diffusers use them (each sample moves them on after its diffusers), and
// where each sample's line reads fall. One loop for both, so that the two serial chains overlap.
void HallReverb::modulate (float depth, int numSamples, int padded, float (&mods)[4][passSpace],
                           ReadPoints* lineReads, ReadPoints* fadeReads) noexcept
{
    auto diffuserOffsets = _mm_loadu_ps (diffuserMod.data());
    const auto depthScale = _mm_set1_ps (depth);
    alignas (16) float bySample[passSpace + 1][4];
    const auto moveDiffusers = [&] (int j) {
        _mm_store_ps (bySample[j], diffuserOffsets);
        const auto target = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (randomRows.data() + j * drawsKept), depthScale),
                                        _mm_set1_ps (0.4f));
        diffuserOffsets = _mm_add_ps (diffuserOffsets, _mm_mul_ps (_mm_sub_ps (target, diffuserOffsets), _mm_set1_ps (0.0007f)));
    };

    constexpr int groups = numLines / 4;
    __m128 mod[groups], length[groups], fadeLength[groups], coefficient[groups];
    for (int g = 0; g < groups; ++g)
    {
        mod[g] = _mm_loadu_ps (lineMod.data() + 4 * g);
        length[g] = _mm_loadu_ps (lineLength.data() + 4 * g);
        fadeLength[g] = _mm_loadu_ps (fadeFromLength.data() + 4 * g);
        coefficient[g] = _mm_loadu_ps (lineModCoefficient.data() + 4 * g);
    }
    const auto capacity = _mm_set1_ps ((float) lineCapacity);
    const auto maxDelay = _mm_set1_ps ((float) (lineCapacity - 2));
    auto writeAt = lineWritePosition;

    for (int j = 0; j < numSamples; ++j)
    {
        moveDiffusers (j);

        const auto* row = randomRows.data() + j * drawsKept + 4;
        const auto writePosition = _mm_set1_ps ((float) writeAt);
        for (int g = 0; g < groups; ++g)
        {
            const auto target = _mm_mul_ps (_mm_loadu_ps (row + 4 * g), depthScale);
            mod[g] = _mm_add_ps (mod[g], _mm_mul_ps (_mm_sub_ps (target, mod[g]), coefficient[g]));
            const auto store = [&] (ReadPoints& reads, __m128 lengths) {
                const auto point = circularReadPoint (_mm_add_ps (lengths, mod[g]), writePosition, capacity, maxDelay);
                _mm_store_si128 (reinterpret_cast<__m128i*> (reads.at + 4 * g),
                                 _mm_add_epi32 (_mm_slli_epi32 (point.index, 4), _mm_setr_epi32 (4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3)));
                _mm_store_ps (reads.fraction + 4 * g, point.fraction);
            };
            store (lineReads[j], length[g]);
            if (fadeReads != nullptr)
                store (fadeReads[j], fadeLength[g]);
        }
        if (++writeAt == lineCapacity)
            writeAt = 0;
    }
    for (int g = 0; g < groups; ++g)
        _mm_storeu_ps (lineMod.data() + 4 * g, mod[g]);

    for (int j = numSamples; j < padded; ++j)
        moveDiffusers (j);
    _mm_store_ps (bySample[padded], diffuserOffsets);
    std::copy (bySample[numSamples], bySample[numSamples] + 4, diffuserMod.begin());

    for (int j = 0; j < padded; j += 4)
    {
        auto m0 = _mm_load_ps (bySample[j]), m1 = _mm_load_ps (bySample[j + 1]);
        auto m2 = _mm_load_ps (bySample[j + 2]), m3 = _mm_load_ps (bySample[j + 3]);
        _MM_TRANSPOSE4_PS (m0, m1, m2, m3);
        _mm_store_ps (mods[0] + j, m0);
        _mm_store_ps (mods[1] + j, m1);
        _mm_store_ps (mods[2] + j, m2);
        _mm_store_ps (mods[3] + j, m3);
    }
}

// Early reflections of a pass, and the network's input. The pass is written first: each sample's
// taps include itself at delay 1.
void HallReverb::addEarlyReflections (const float* dL, const float* dR, int padded, float (&early)[2][passSpace],
                                      float (&inject)[passSpace][4]) noexcept
{
    auto* historyLeft = earlyLeft.writePointer();
    auto* historyRight = earlyRight.writePointer();
    std::copy (dL, dL + padded, historyLeft);
    std::copy (dR, dR + padded, historyRight);
    // The reads follow the sample's write: at delay d a tap reads d - 1 samples before its own.
    const float* tapLeft[numEarlyTaps];
    const float* tapRight[numEarlyTaps];
    __m128 weight[numEarlyTaps], gainLeft[numEarlyTaps], gainRight[numEarlyTaps];
    for (size_t t = 0; t < (size_t) numEarlyTaps; ++t)
    {
        tapLeft[t] = historyLeft + 1 - earlyTaps[t].offset;
        tapRight[t] = historyRight + 1 - earlyTaps[t].offset;
        weight[t] = _mm_set1_ps (earlyTaps[t].weight);
        gainLeft[t] = _mm_set1_ps (earlyTapGain[t]);
        // The right channel takes the gains in reverse order.
        gainRight[t] = _mm_set1_ps (earlyTapGain[(size_t) numEarlyTaps - 1 - t]);
    }

    const auto quarter = _mm_set1_ps (0.25f), half = _mm_set1_ps (0.5f), share = _mm_set1_ps (0.35f);
    for (int j = 0; j < padded; j += 4)
    {
        auto eL = _mm_setzero_ps(), eR = _mm_setzero_ps();
        for (size_t t = 0; t < (size_t) numEarlyTaps; ++t)
        {
            const auto* l = tapLeft[t] + j;
            const auto* r = tapRight[t] + j;
            eL = _mm_add_ps (eL, _mm_mul_ps (interpolate (_mm_loadu_ps (l), _mm_loadu_ps (l + 1), weight[t]), gainLeft[t]));
            eR = _mm_add_ps (eR, _mm_mul_ps (interpolate (_mm_loadu_ps (r), _mm_loadu_ps (r + 1), weight[t]), gainRight[t]));
        }
        eL = _mm_mul_ps (eL, quarter);
        eR = _mm_mul_ps (eR, quarter);
        _mm_store_ps (early[0] + j, eL);
        _mm_store_ps (early[1] + j, eR);
        const auto iL = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (dL + j), _mm_mul_ps (half, eL)), share);
        const auto iR = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (dR + j), _mm_mul_ps (half, eR)), share);
        // As the lines take them: left, right, left, right.
        const auto first = _mm_unpacklo_ps (iL, iR), second = _mm_unpackhi_ps (iL, iR);
        _mm_store_ps (inject[j], _mm_movelh_ps (first, first));
        _mm_store_ps (inject[j + 1], _mm_movehl_ps (first, first));
        _mm_store_ps (inject[j + 2], _mm_movelh_ps (second, second));
        _mm_store_ps (inject[j + 3], _mm_movehl_ps (second, second));
    }
}

// The 16 lines' interpolated and damped reads for count samples; none of them may read a frame that
// these samples write.
void HallReverb::readLines (const ReadPoints* reads, const ReadPoints* fadeReads, const float* newShare, int count,
                            float (*out)[numLines]) noexcept
{
    constexpr int groups = numLines / 4;
    __m128 damp[groups];
    for (int g = 0; g < groups; ++g)
        damp[g] = _mm_loadu_ps (dampState.data() + 4 * g);
    const auto dampC = _mm_set1_ps (dampCoefficient);
    const auto* frames = lineFrames.data();

    const auto read = [frames] (const ReadPoints& points, int g) {
        const auto* a = points.at + 4 * g;
        const auto earlier = _mm_setr_ps (frames[a[0]], frames[a[1]], frames[a[2]], frames[a[3]]);
        const auto later = _mm_setr_ps (frames[a[0] + numLines], frames[a[1] + numLines],
                                        frames[a[2] + numLines], frames[a[3] + numLines]);
        return interpolate (earlier, later, _mm_load_ps (points.fraction + 4 * g));
    };

    for (int j = 0; j < count; ++j)
    {
        for (int g = 0; g < groups; ++g)
        {
            auto x = read (reads[j], g);
            if (fadeReads != nullptr)
                x = interpolate (read (fadeReads[j], g), x, _mm_set1_ps (newShare[j]));
            damp[g] = _mm_add_ps (damp[g], _mm_mul_ps (_mm_sub_ps (x, damp[g]), dampC));
            _mm_store_ps (out[j] + 4 * g, damp[g]);
        }
    }

    for (int g = 0; g < groups; ++g)
        _mm_storeu_ps (dampState.data() + 4 * g, damp[g]);
}

// The Householder term and the late stereo output of count samples from their damped line outputs,
// four samples at a time; each sum still adds the lines in order.
void HallReverb::mixLines (float (*y)[numLines], int count, float* feedback, float* left, float* right) noexcept
{
    for (int j = count; j < ((count + 3) & ~3); ++j)
        std::fill (y[j], y[j] + numLines, 0.0f);

    for (int j = 0; j < count; j += 4)
    {
        // v[k] holds line k of the four samples.
        __m128 v[numLines];
        const auto sum = turnToLines (y + j, v);
        _mm_store_ps (feedback + j, _mm_mul_ps (_mm_mul_ps (sum, _mm_set1_ps (-2.0f)), _mm_set1_ps (0.0625f)));

        const auto quarter = _mm_set1_ps (0.25f);
        auto l = _mm_add_ps (v[0], v[2]);
        l = _mm_sub_ps (_mm_sub_ps (l, v[4]), v[6]);
        l = _mm_sub_ps (_mm_add_ps (l, v[8]), v[10]);
        l = _mm_sub_ps (_mm_add_ps (l, v[12]), v[14]);
        _mm_storeu_ps (left + j, _mm_mul_ps (l, quarter));
        auto r = _mm_sub_ps (v[1], v[3]);
        r = _mm_sub_ps (_mm_add_ps (r, v[5]), v[7]);
        r = _mm_add_ps (_mm_sub_ps (r, v[9]), v[11]);
        r = _mm_add_ps (_mm_sub_ps (r, v[13]), v[15]);
        _mm_storeu_ps (right + j, _mm_mul_ps (r, quarter));
    }
}

// The lines' inputs for count samples: the feedback split at the crossover, each band at its decay
// gain, plus the diffused input; each sample writes the next frame.
void HallReverb::writeLines (const float (*y)[numLines], const float* feedback, const float (*inject)[4], int count,
                             const float* newShare, const float* frozen) noexcept
{
    constexpr int groups = numLines / 4;
    __m128 low[groups], gainH[groups], gainL[groups];
    for (int g = 0; g < groups; ++g)
    {
        low[g] = _mm_loadu_ps (crossoverState.data() + 4 * g);
        // Frozen, the bands circulate at unity gain and nothing new comes in.
        gainH[g] = freeze ? _mm_set1_ps (1.0f) : _mm_loadu_ps (gainHigh.data() + 4 * g);
        gainL[g] = freeze ? _mm_set1_ps (1.0f) : _mm_loadu_ps (gainLow.data() + 4 * g);
    }
    const auto takeInput = freeze ? _mm_setzero_ps() : _mm_castsi128_ps (_mm_set1_epi32 (-1));
    const auto crossoverC = _mm_set1_ps (crossoverCoefficient);
    auto* frames = lineFrames.data();
    auto* repeat = frames + lineCapacity * numLines;
    const auto end = lineCapacity;
    auto writeAt = lineWritePosition;

    for (int j = 0; j < count; ++j)
    {
        const auto h = _mm_set1_ps (feedback[j]);
        auto in = _mm_and_ps (_mm_load_ps (inject[j]), takeInput);
        if (newShare != nullptr)
        {
            // Under way to a new size or into or out of freeze: this sample's gains.
            const auto one = _mm_set1_ps (1.0f), share = _mm_set1_ps (newShare[j]), held = _mm_set1_ps (frozen[j]);
            for (int g = 0; g < groups; ++g)
            {
                const auto high = interpolate (_mm_loadu_ps (fadeFromGainHigh.data() + 4 * g), _mm_loadu_ps (gainHigh.data() + 4 * g), share);
                const auto lowBand = interpolate (_mm_loadu_ps (fadeFromGainLow.data() + 4 * g), _mm_loadu_ps (gainLow.data() + 4 * g), share);
                gainH[g] = interpolate (high, one, held);
                gainL[g] = interpolate (lowBand, one, held);
            }
            in = _mm_mul_ps (_mm_load_ps (inject[j]), _mm_sub_ps (one, held));
        }
        __m128 out[groups];
        for (int g = 0; g < groups; ++g)
        {
            const auto u = _mm_add_ps (_mm_load_ps (y[j] + 4 * g), h);
            low[g] = _mm_add_ps (low[g], _mm_mul_ps (_mm_sub_ps (u, low[g]), crossoverC));
            const auto high = _mm_sub_ps (u, low[g]);
            out[g] = _mm_add_ps (_mm_add_ps (_mm_mul_ps (high, gainH[g]), _mm_mul_ps (low[g], gainL[g])), in);
        }
        for (int g = 0; g < groups; ++g)
            _mm_storeu_ps (frames + writeAt * numLines + 4 * g, out[g]);
        if (writeAt < 2)
            for (int g = 0; g < groups; ++g)
                _mm_storeu_ps (repeat + writeAt * numLines + 4 * g, out[g]);
        if (++writeAt == end)
            writeAt = 0;
    }

    lineWritePosition = writeAt;
    for (int g = 0; g < groups; ++g)
        _mm_storeu_ps (crossoverState.data() + 4 * g, low[g]);
}
