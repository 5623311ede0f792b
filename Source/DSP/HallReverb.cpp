#include "HallReverb.h"

#include "DelayLine.h"

#include <algorithm>
#include <cmath>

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

float clampedPercent (float percent) { return std::clamp (percent * 0.01f, 0.0f, 1.0f); }
} // namespace

void HallReverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The longest line at the largest size (1.6 * 87.29 ms) plus 30 ms of modulation headroom.
    for (auto& line : lines)
        line.setCapacity (std::max (4, (int) std::floor (0.169664 * sampleRate) + 12));

    for (int k = 0; k < numLines; ++k)
        lineModCoefficient[(size_t) k] = 0.0006f + (float) k * 0.0009f / 16.0f;

    const auto sizeDiffusers = [this] (const auto& ms, auto& delays, auto& taps, auto& chain)
    {
        for (size_t s = 0; s < (size_t) numDiffusers; ++s)
        {
            delays[s] = (float) (ms[s] * 0.001 * sampleRate);
            chain[s].setCapacity (std::max (4, (int) std::floor (delays[s]) + 68));
            taps[s] = chain[s].makeTap (delays[s]);
        }
    };
    sizeDiffusers (diffuserMsLeft, diffuserDelayLeft, diffuserTapLeft, diffuserLeft);
    sizeDiffusers (diffuserMsRight, diffuserDelayRight, diffuserTapRight, diffuserRight);

    earlyLeft.setCapacity (std::max (4, (int) std::floor (0.0727 * sampleRate) + 68));
    earlyRight.setCapacity (std::max (4, (int) std::floor (0.0727 * sampleRate) + 68));
    for (size_t j = 0; j < (size_t) numEarlyTaps; ++j)
        earlyTaps[j] = earlyLeft.makeTap ((float) (earlyTapMs[j] * 0.001 * sampleRate));

    setParameters (params);
    reset();
}

void HallReverb::reset()
{
    for (auto& line : lines)
        line.clear();
    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& line : *chain)
            line.clear();
    earlyLeft.clear();
    earlyRight.clear();

    crossoverState.fill (0.0f);
    dampState.fill (0.0f);
    lineMod.fill (0.0f);
    diffuserModLeft.fill (0.0f);
    diffuserModRight.fill (0.0f);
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
        lineLength[k] = (float) std::max (16.0, t * sampleRate);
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

float HallReverb::nextRandom() noexcept
{
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return (float) (x & 0xFFFFu) / 32768.0f - 1.0f;
}

float HallReverb::diffuse (float x, std::array<DelayLine, numDiffusers>& chain,
                           const std::array<float, numDiffusers>& delays,
                           const std::array<DelayLine::Tap, numDiffusers>& taps,
                           const std::array<float, numDiffusers>& mods) noexcept
{
    for (size_t s = 0; s < (size_t) numDiffusers; ++s)
    {
        // Only the fourth and seventh stages are modulated; the others read a fixed tap.
        const auto r = s == 3 || s == 6 ? chain[s].read (delays[s] + mods[s]) : chain[s].read (taps[s]);
        const auto w = x + diffusionGain * r;
        chain[s].write (w);
        x = r - diffusionGain * w;
    }
    return x;
}

void HallReverb::process (float* left, float* right, int numSamples) noexcept
{
    const auto depth = clampedPercent (params.modDepth) * 26.0f;
    const auto earlyAmount = clampedPercent (params.early);
    std::array<float, numLines> y {};

    for (int i = 0; i < numSamples; ++i)
    {
        const auto dL = diffuse (left[i], diffuserLeft, diffuserDelayLeft, diffuserTapLeft, diffuserModLeft);
        const auto dR = diffuse (right[i], diffuserRight, diffuserDelayRight, diffuserTapRight, diffuserModRight);

        earlyLeft.write (dL);
        earlyRight.write (dR);
        float eL = 0.0f, eR = 0.0f;
        for (size_t j = 0; j < (size_t) numEarlyTaps; ++j)
        {
            eL += earlyLeft.read (earlyTaps[j]) * earlyTapGain[j];
            eR += earlyRight.read (earlyTaps[j]) * earlyTapGain[(size_t) numEarlyTaps - 1 - j];
        }
        eL *= 0.25f;
        eR *= 0.25f;

        for (size_t s = 0; s < (size_t) numDiffusers; ++s)
        {
            diffuserModLeft[s] += (nextRandom() * depth * 0.4f - diffuserModLeft[s]) * 0.0007f;
            diffuserModRight[s] += (nextRandom() * depth * 0.4f - diffuserModRight[s]) * 0.0007f;
        }

        const auto injectLeft = (dL + 0.5f * eL) * 0.35f;
        const auto injectRight = (dR + 0.5f * eR) * 0.35f;

        float sum = 0.0f;
        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            const auto target = nextRandom() * depth;
            lineMod[k] += (target - lineMod[k]) * lineModCoefficient[k];
            const auto x = lines[k].read (lineLength[k] + lineMod[k]);
            dampState[k] += (x - dampState[k]) * dampCoefficient;
            y[k] = dampState[k];
            sum += y[k];
        }

        const auto h = sum * -2.0f * 0.0625f;

        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            const auto u = y[k] + h;
            crossoverState[k] += (u - crossoverState[k]) * crossoverCoefficient;
            const auto low = crossoverState[k];
            const auto high = u - low;
            if (freeze)
                lines[k].write (high + low);
            else
                lines[k].write (high * gainHigh[k] + low * gainLow[k] + ((k & 1) == 0 ? injectLeft : injectRight));
        }

        left[i] = (y[0] + y[2] - y[4] - y[6] + y[8] - y[10] + y[12] - y[14]) * 0.25f + eL * earlyAmount;
        right[i] = (y[1] - y[3] + y[5] - y[7] - y[9] + y[11] - y[13] + y[15]) * 0.25f + eR * earlyAmount;
    }
}
