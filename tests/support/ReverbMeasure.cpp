/*
 * Reduces rendered sample buffers to a decay time, spectral peaks, a correlation or an RMS level.
 * The functions keep no state between calls and can be used in any order. The decay time takes the
 * longest path: the response is band-passed, its energy is summed backwards into a falling curve,
 * and a straight line is fitted to part of that curve. Silent input to the decay, correlation and
 * RMS measurements gives 0 rather than a division by zero.
 */
#include "ReverbMeasure.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ReverbMeasure
{
namespace
{
// One octave wide band-pass (constant peak gain), applied twice for steeper skirts.
std::vector<double> octaveBand (const std::vector<float>& x, double sampleRate, double centreHz)
{
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * centreHz / sampleRate;
    // An octave runs from centre / 1.414 to centre * 1.414, a width of 0.707 * centre, so centre /
    // width is 1.414.
    const auto q = std::sqrt (2.0);
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;

    std::vector<double> y (x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass)
    {
        // The state starts from silence in each pass. The filter's b1 is 0, so x1 only waits here
        // to become x2.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const auto out = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}
} // namespace

double octaveBandT30 (const std::vector<float>& impulseResponse, double sampleRate, double centreHz)
{
    const auto band = octaveBand (impulseResponse, sampleRate, centreHz);

    std::vector<double> decay (band.size());
    double energy = 0.0;
    // Each entry becomes the energy from that sample to the end: band values 3, 2, 1 give 14, 5,
    // 1. The curve therefore never rises, and decay[0] equals energy, which puts its start at 0
    // dB.
    for (size_t i = band.size(); i-- > 0;)
    {
        energy += band[i] * band[i];
        decay[i] = energy;
    }
    if (energy <= 0.0)
        return 0.0;

    const auto dB = [&] (size_t i) { return 10.0 * std::log10 (decay[i] / energy + 1e-300); };
    size_t begin = 0;
    while (begin < decay.size() && dB (begin) > -5.0)
        ++begin;
    auto end = begin;
    while (end < decay.size() && dB (end) > -35.0)
        ++end;
    // The fit needs the whole range down to -35 dB, and a slope needs at least two points.
    if (end >= decay.size() || end <= begin + 1)
        return 0.0;

    // Least-squares slope of the decay curve in dB per second.
    double sumT = 0, sumD = 0, sumTT = 0, sumTD = 0;
    const auto n = (double) (end - begin);
    for (auto i = begin; i < end; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto d = dB (i);
        sumT += t;
        sumD += d;
        sumTT += t * t;
        sumTD += t * d;
    }
    const auto slope = (n * sumTD - sumT * sumD) / (n * sumTT - sumT * sumT);
    // A slope of -30 dB per second gives 2 seconds.
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

std::vector<double> strongestTones (const std::vector<float>& signal, double sampleRate, int count,
                                    double minimumSpacingHz)
{
    // Largest power of two that fits: 1000 samples give order 9, so the first 512 are used and the
    // rest is ignored.
    int order = 0;
    while ((size_t) (2 << order) <= signal.size())
        ++order;
    const auto fftSize = 1 << order;

    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    for (int i = 0; i < fftSize; ++i)
        data[(size_t) i] = signal[(size_t) i]
                           * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

    const auto binHz = sampleRate / fftSize;
    std::vector<double> tones;
    std::vector<bool> taken ((size_t) fftSize / 2, false);
    for (int t = 0; t < count; ++t)
    {
        int best = -1;
        // Bin 0 is left out, and the loop stops short of the top so that best - 1 and best + 1
        // both exist.
        for (int k = 1; k < fftSize / 2 - 1; ++k)
        {
            const auto nearTaken = std::any_of (tones.begin(), tones.end(),
                                                [&] (double f) { return std::abs (f - k * binHz) < minimumSpacingHz; });
            if (! nearTaken && (best < 0 || data[(size_t) k] > data[(size_t) best]))
                best = k;
        }
        if (best < 0)
            break;

        // Parabola through the log magnitudes of the peak and its neighbours.
        const auto l = std::log (data[(size_t) best - 1] + 1e-30);
        const auto c = std::log (data[(size_t) best] + 1e-30);
        const auto r = std::log (data[(size_t) best + 1] + 1e-30);
        // Moves towards the louder neighbour: logs of 1, 3, 2 give 0.17 of a bin upwards.
        const auto offset = 0.5 * (l - r) / (l - 2.0 * c + r);
        tones.push_back ((best + offset) * binHz);
    }
    return tones;
}

double correlation (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = std::min (a.size(), b.size());
    if (n == 0)
        return 0.0;
    const auto meanA = std::accumulate (a.begin(), a.begin() + (long) n, 0.0) / (double) n;
    const auto meanB = std::accumulate (b.begin(), b.begin() + (long) n, 0.0) / (double) n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto x = a[i] - meanA, y = b[i] - meanB;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // A constant signal has no variance left once its mean is removed, so it counts as
    // uncorrelated.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

double rms (const std::vector<float>& signal, size_t begin, size_t end)
{
    end = std::min (end, signal.size());
    if (end <= begin)
        return 0.0;
    double sum = 0.0;
    for (auto i = begin; i < end; ++i)
        sum += (double) signal[i] * signal[i];
    return std::sqrt (sum / (double) (end - begin));
}
} // namespace ReverbMeasure
