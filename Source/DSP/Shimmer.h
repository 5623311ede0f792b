#pragma once

#include "PitchShifterVoice.h"

#include <vector>

// Pitch-shifted feedback of the reverb: `process` shifts the reverb's output by the chosen interval
// and stores it; the next block's `addTo` feeds it back into the reverb's input.
class Shimmer
{
public:
    struct Params
    {
        float amount = 0.0f;    // percent
        float feedback = 50.0f; // percent
        int interval = 0;       // index of "shimmerInterval"
    };

    // Scale of `addTo`, set before each block for the engine in use.
    float shimmerInjectionGain = 1.0f;

    void prepare (double newSampleRate, int maxBlockSize);
    void reset();
    void setParameters (const Params& newParams);
    void addTo (float* left, float* right, int numSamples) const noexcept;
    void process (const float* left, const float* right, int numSamples) noexcept;

private:
    double sampleRate = 44100.0;
    Params params;
    PitchShifterVoice voiceA, voiceB; // voice B takes part only in the dual interval
    bool dual = false;
    std::vector<float> feedbackLeft, feedbackRight;
    int feedbackSamples = 0; // how many feedback samples the last `process` wrote
    float lowLeft = 0.0f, lowRight = 0.0f, bandLeft = 0.0f, bandRight = 0.0f;
    float lowCoefficient = 0.01f, bandCoefficient = 0.5f;
    float level = 0.0f; // peak level of the reverb's output, which the loop's gain follows
    float levelRelease = 0.99995f;
};
