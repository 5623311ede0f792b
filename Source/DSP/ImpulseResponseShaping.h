#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The steps that turn a stored impulse response into the one a convolution plays.
namespace ImpulseResponseShaping
{
struct Shaped
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0; // the rate the buffer is declared at; playing it at another stretches it
};

// Size (percent, 50 = as stored) stretches by declaring another rate; length (percent) below 99.5
// cuts with an exponential decay and a short fade; reverse plays it backwards. The stored
// response is never altered.
Shaped shape (const juce::AudioBuffer<float>& stored, double storedRate, float size, float length, bool reverse);

// The response as heard at sampleRate: resampled the way the framework's convolution resamples,
// then scaled by its normalisation rule (0.125 over the root of the largest channel energy).
juce::AudioBuffer<float> atProcessingRate (const Shaped& shaped, double sampleRate);
}
