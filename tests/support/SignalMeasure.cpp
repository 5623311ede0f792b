/*
 * Builds test signals and measures rendered ones, in time and in frequency. Nothing is kept
 * between calls. Peak and energy share one convention for their sample range: a negative end means
 * the end of the signal, and both limits are clamped to it. Frequency content is read in two ways:
 * a direct sum for one exact frequency, or an FFT for the energy of a band.
 */
#include "SignalMeasure.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace SignalMeasure
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int endOf (const std::vector<float>& signal, int to) { return to < 0 ? (int) signal.size() : std::min (to, (int) signal.size()); }
}

std::vector<float> impulse (int length, float amplitude, int at)
{
    std::vector<float> signal ((size_t) length, 0.0f);
    if (at >= 0 && at < length)
        signal[(size_t) at] = amplitude;
    return signal;
}

std::vector<float> whiteNoise (int length, float amplitude, std::uint32_t seed)
{
    // A new generator for each call makes the result depend on the arguments alone, so two
    // channels need different seeds to differ.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> signal ((size_t) length);
    for (auto& x : signal)
        x = distribution (generator);
    return signal;
}

std::vector<float> sine (int length, double frequencyHz, double sampleRate, float amplitude)
{
    std::vector<float> signal ((size_t) length);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = amplitude * (float) std::sin (2.0 * pi * frequencyHz * (double) i / sampleRate);
    return signal;
}

std::vector<Echo> findEchoes (const std::vector<float>& signal, float threshold, int minGap)
{
    std::vector<Echo> echoes;
    // Starting as if a full gap had passed lets a loud first sample open a group, and keeps
    // echoes.back() from being reached while the list is empty.
    int quiet = minGap;
    for (int i = 0; i < (int) signal.size(); ++i)
    {
        const auto magnitude = std::abs (signal[(size_t) i]);
        if (magnitude <= threshold)
        {
            ++quiet;
            continue;
        }
        // With a minGap of 16, loud samples at 100 and 116 (15 quiet ones between) are one echo,
        // those at 100 and 117 are two.
        if (quiet >= minGap)
            echoes.push_back ({ i, magnitude });
        else
            echoes.back().peak = std::max (echoes.back().peak, magnitude);
        quiet = 0;
    }
    return echoes;
}

double magnitudeAt (const std::vector<float>& impulseResponse, double frequencyHz, double sampleRate)
{
    const auto omega = 2.0 * pi * frequencyHz / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < impulseResponse.size(); ++n)
    {
        re += impulseResponse[n] * std::cos (omega * (double) n);
        im -= impulseResponse[n] * std::sin (omega * (double) n);
    }
    return std::hypot (re, im);
}

double magnitudeDbAt (const std::vector<float>& impulseResponse, double frequencyHz, double sampleRate)
{
    // The floor turns a response of exactly 0 into -240 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (magnitudeAt (impulseResponse, frequencyHz, sampleRate), 1.0e-12));
}

bool allFinite (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float x) { return std::isfinite (x); });
}

float peakMagnitude (const std::vector<float>& signal, int from, int to)
{
    float peak = 0.0f;
    for (int i = std::max (0, from); i < endOf (signal, to); ++i)
        peak = std::max (peak, std::abs (signal[(size_t) i]));
    return peak;
}

double energy (const std::vector<float>& signal, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (0, from); i < endOf (signal, to); ++i)
        sum += (double) signal[(size_t) i] * signal[(size_t) i];
    return sum;
}

double bandEnergy (const std::vector<float>& signal, double fromHz, double toHz, double sampleRate, bool hannWindow)
{
    if (signal.empty())
        return 0.0;

    // Rounds up so that no sample is dropped: 1000 samples go into 1024 points.
    int order = 1;
    while ((size_t) (1 << order) < signal.size())
        ++order;
    const auto fftSize = 1 << order;

    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    const auto n = signal.size();
    // The window spans the n real samples, not the padded length, so it fades out where the signal
    // ends.
    for (size_t i = 0; i < n; ++i)
        data[i] = signal[i] * (hannWindow ? (float) (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) n)) : 1.0f);
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

    const auto binHz = sampleRate / fftSize;
    double sum = 0.0;
    // fromHz (not negative) is included and toHz is not, so adjoining bands share no bin. The sum
    // is not scaled by the FFT length, so compare only bands of equally long signals.
    for (int k = (int) std::ceil (fromHz / binHz); k <= fftSize / 2 && k * binHz < toHz; ++k)
        sum += (double) data[(size_t) k] * data[(size_t) k];
    return sum;
}
}
