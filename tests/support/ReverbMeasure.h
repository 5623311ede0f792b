#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Measurements of rendered reverb and pitch-shifter audio, as a listener would judge them.
namespace ReverbMeasure
{
// Reverberation time in seconds of the octave band around centreHz: the Schroeder decay of
// the band-passed impulse response, fitted from -5 to -35 dB and extended to 60 dB.
// Returns 0 when the band never decays by 35 dB.
double octaveBandT30 (const std::vector<float>& impulseResponse, double sampleRate, double centreHz);

// Frequencies of the strongest spectral peaks of a steady signal, strongest first, each at
// least minimumSpacingHz from the ones before.
std::vector<double> strongestTones (const std::vector<float>& signal, double sampleRate, int count,
                                    double minimumSpacingHz = 50.0);

// Pearson correlation of two equally long signals (0 when either is silent).
double correlation (const std::vector<float>& a, const std::vector<float>& b);

// Root mean square of signal[begin, end).
double rms (const std::vector<float>& signal, std::size_t begin, std::size_t end);
}

namespace ReverbMeasure
{
inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
}
