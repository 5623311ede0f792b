/*
 * Turns a stored impulse response into a playable one in two stages. shape works on a copy,
 * optionally reversed and cut short, and expresses stretching purely as a changed sample rate.
 * atProcessingRate needs that buffer and rate together: its resampling makes the stretch real, and
 * the level is set last, on the samples that will be heard.
 */
#include "ImpulseResponseShaping.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ImpulseResponseShaping
{
Shaped shape (const juce::AudioBuffer<float>& stored, double storedRate, float size, float length, bool reverse)
{
    // Declaring the copy at storedRate / factor makes the resampling stretch it by factor.
    const auto factor = std::pow (2.0, ((double) size - 50.0) / 50.0);
    // Size 0 gives a factor of 0.5 and size 100 gives 2, so 48000 Hz is then declared as 24000 Hz.
    Shaped result { stored, storedRate / factor };
    auto& shaped = result.buffer;

    // Reversing comes before the cut, so a shortened reversed response keeps the stored end, not
    // the start.
    if (reverse)
        shaped.reverse (0, shaped.getNumSamples());

    if (length >= 99.5f)
        return result;

    const auto numSamples = shaped.getNumSamples();
    const auto target = std::max (0.05, (double) length / 100.0 * (numSamples * factor / storedRate));
    // Target is in stretched seconds, keep in stored samples: 96000 samples at 48000 Hz, size 100
    // and length 50 give 2 s and 67200 samples, where the decay has reached -84 dB.
    const auto keep = 1.4 * target * storedRate / factor;
    const auto n = std::min (keep < 16.0 ? 16 : (int) std::min (keep, (double) numSamples), numSamples);
    if (n < 1)
        return result;

    // Reaches -60 dB at the target length of the stretched response.
    const auto k = -6.907755 / target * factor / storedRate;
    for (int ch = 0; ch < shaped.getNumChannels(); ++ch)
    {
        auto* samples = shaped.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            samples[i] *= (float) std::exp ((double) i * k);
    }

    if (n < numSamples)
    {
        shaped.setSize (shaped.getNumChannels(), n, true);

        const auto m = std::min (n / 4, 256);
        if (m > 1)
            for (int ch = 0; ch < shaped.getNumChannels(); ++ch)
            {
                auto* samples = shaped.getWritePointer (ch, n - m);
                for (int j = 0; j < m; ++j)
                    samples[j] *= 1.0f - (float) j / (float) m;
            }
    }
    return result;
}

juce::AudioBuffer<float> atProcessingRate (const Shaped& shaped, double sampleRate)
{
    auto result = shaped.buffer;

    if (! juce::approximatelyEqual (shaped.sampleRate, sampleRate))
    {
        const auto ratio = shaped.sampleRate / sampleRate;
        juce::MemoryAudioSource source (result, true);
        juce::ResamplingAudioSource resampler (&source, false, result.getNumChannels());
        const auto finalSize = juce::roundToInt (std::max (1.0, shaped.buffer.getNumSamples() / ratio));
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (finalSize, shaped.sampleRate);

        juce::AudioBuffer<float> resampled (result.getNumChannels(), finalSize);
        resampler.getNextAudioBlock ({ &resampled, 0, finalSize });
        result = std::move (resampled);
    }

    float largestEnergy = 0.0f;
    for (int ch = 0; ch < result.getNumChannels(); ++ch)
    {
        const auto* samples = result.getReadPointer (ch);
        largestEnergy = std::max (largestEnergy, std::accumulate (samples, samples + result.getNumSamples(), 0.0f,
                                                                  [] (float sum, float x) { return sum + x * x; }));
    }
    // One gain for all channels keeps their balance: a largest energy of 0.25 gives 0.25. Near
    // silence stays unscaled, avoiding a division by zero.
    if (largestEnergy >= 1e-8f)
        result.applyGain (0.125f / std::sqrt (largestEnergy));
    return result;
}
}
