#pragma once

#include <cstdint>
#include <vector>

// Test signals and what a listener would measure in a rendered result.
namespace SignalMeasure
{
std::vector<float> impulse (int length, float amplitude = 1.0f, int at = 0);
std::vector<float> whiteNoise (int length, float amplitude, std::uint32_t seed = 1);
std::vector<float> sine (int length, double frequencyHz, double sampleRate, float amplitude);

struct Echo
{
    int sample; // first sample of the echo above the threshold
    float peak; // largest magnitude within it
};

// Echoes as groups of samples above the threshold; a group ends after minGap quieter samples.
std::vector<Echo> findEchoes (const std::vector<float>& signal, float threshold, int minGap = 16);

// Magnitude response of a system at one frequency, from its impulse response (a single-bin
// DFT in double precision, so any frequency can be asked for, not only FFT bins).
double magnitudeAt (const std::vector<float>& impulseResponse, double frequencyHz, double sampleRate);
double magnitudeDbAt (const std::vector<float>& impulseResponse, double frequencyHz, double sampleRate);

bool allFinite (const std::vector<float>& signal);
float peakMagnitude (const std::vector<float>& signal, int from = 0, int to = -1);
double energy (const std::vector<float>& signal, int from = 0, int to = -1);

// Energy of the spectrum between fromHz and toHz (one FFT of the whole signal, zero-padded). A
// signal cut off while it still sounds wants the Hann window, whose skirts keep the strong
// bands from leaking into the weak ones.
double bandEnergy (const std::vector<float>& signal, double fromHz, double toHz, double sampleRate,
                   bool hannWindow = false);
}
