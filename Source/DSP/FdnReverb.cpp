#include "FdnReverb.h"

#include "DelayLine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

constexpr std::array<float, FdnReverb::numLines> lineLengthMs { 23.31f, 29.11f, 34.51f, 41.09f, 47.53f, 53.87f, 61.03f, 67.31f };
constexpr std::array<float, FdnReverb::numLines> oscillatorHz { 0.13f, 0.19f, 0.23f, 0.29f, 0.37f, 0.43f, 0.53f, 0.61f };
constexpr std::array<float, FdnReverb::numDiffusers> diffuserMsLeft { 4.77f, 3.6f, 12.73f, 9.31f };
constexpr std::array<float, FdnReverb::numDiffusers> diffuserMsRight { 5.09f, 3.31f, 13.41f, 8.77f };
constexpr float diffusionGain = 0.625f;
} // namespace

void FdnReverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The longest line at the largest size (1.4 * 67.31 ms) plus 20 ms of modulation headroom.
    for (auto& line : lines)
        line.setCapacity (std::max (4, (int) std::floor (0.114234 * sampleRate) + 12));

    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        lfoRate[k] = oscillatorHz[k];
        lfoPhase[k] = (float) k * 0.37f;
    }

    const auto sizeDiffusers = [this] (const auto& ms, auto& delays, auto& chain)
    {
        for (size_t s = 0; s < (size_t) numDiffusers; ++s)
        {
            delays[s] = (float) (ms[s] * sampleRate / 1000.0);
            chain[s].setCapacity (std::max (4, (int) std::floor (delays[s]) + 12));
        }
    };
    sizeDiffusers (diffuserMsLeft, diffuserDelayLeft, diffuserLeft);
    sizeDiffusers (diffuserMsRight, diffuserDelayRight, diffuserRight);

    highPassCoefficient = (float) (twoPi * 40.0 / sampleRate);

    setParameters (params);
    reset();
}

void FdnReverb::reset()
{
    for (auto& line : lines)
        line.clear();
    for (auto* chain : { &diffuserLeft, &diffuserRight })
        for (auto& line : *chain)
            line.clear();

    dampState.fill (0.0f);
    highPassState.fill (0.0f);
    previousMod.fill (0.0f);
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
        lineLength[k] = (float) std::max (8.0, t * sampleRate);
        gain[k] = decayFeedbackGain (t, decaySeconds);
    }

    // The damping corner moves exponentially from 18 kHz (0 %) down to 700 Hz (100 %).
    const auto dampHz = 18000.0 * std::pow (0.03888888888888889, (double) std::clamp (params.damping * 0.01f, 0.0f, 1.0f));
    dampCoefficient = (float) std::clamp (1.0 - std::exp (-twoPi * dampHz / sampleRate), 0.0, 1.0);
}

float FdnReverb::diffuse (float x, std::array<DelayLine, numDiffusers>& chain,
                          const std::array<float, numDiffusers>& delays) noexcept
{
    for (size_t s = 0; s < (size_t) numDiffusers; ++s)
    {
        const auto r = chain[s].read (delays[s]);
        const auto w = x + diffusionGain * r;
        chain[s].write (w);
        x = r - diffusionGain * w;
    }
    return x;
}

void FdnReverb::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    // The sines move once per block; each line's offset ramps from last block's value to this one.
    const auto depth = std::clamp (params.modDepth * 0.01f, 0.0f, 1.0f) * 12.0f;
    const auto twoPiF = (float) twoPi;
    std::array<float, numLines> newMod {};
    for (size_t k = 0; k < (size_t) numLines; ++k)
    {
        lfoPhase[k] += (float) (lfoRate[k] * twoPi * numSamples / sampleRate);
        while (lfoPhase[k] > twoPiF)
            lfoPhase[k] -= twoPiF;
        newMod[k] = std::sin (lfoPhase[k]) * depth;
    }

    std::array<float, numLines> y {};
    for (int i = 0; i < numSamples; ++i)
    {
        const auto f = (float) i / (float) numSamples;
        const auto dL = diffuse (left[i], diffuserLeft, diffuserDelayLeft);
        const auto dR = diffuse (right[i], diffuserRight, diffuserDelayRight);

        float sum = 0.0f;
        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            const auto offset = previousMod[k] + (newMod[k] - previousMod[k]) * f;
            const auto x = lines[k].read (lineLength[k] + offset);
            dampState[k] += (x - dampState[k]) * dampCoefficient;
            highPassState[k] += (dampState[k] - highPassState[k]) * highPassCoefficient;
            y[k] = dampState[k] - highPassState[k];
            sum += y[k];
        }

        const auto h = sum * -2.0f * 0.125f;

        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            if (freeze)
                lines[k].write (y[k] + h);
            else
                lines[k].write ((y[k] + h) * gain[k] + 0.5f * ((k & 1) == 0 ? dL : dR));
        }

        left[i] = (y[0] + y[2] - y[4] - y[6]) * 0.35f;
        right[i] = (y[1] - y[3] + y[5] - y[7]) * 0.35f;
    }

    previousMod = newMod;

    if (silenceIfNotFinite (left, right, numSamples))
        reset();
}
