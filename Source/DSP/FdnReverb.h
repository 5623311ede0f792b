#pragma once

#include "DelayLine.h"

#include <array>

// The "FDN" engine: 8 lines in a Householder network with one decay time, a damping low-pass and a
// 40 Hz high-pass in every line, slow sine modulation ramped across each block, and four allpass
// diffusers per input channel.
class FdnReverb
{
public:
    struct Params
    {
        float size = 55.0f;     // percent
        float decay = 2.5f;     // seconds
        float damping = 40.0f;  // percent
        float modDepth = 25.0f; // percent
    };

    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    // Set before every block: the network circulates at unity gain and takes no new input.
    bool freeze = false;

    void prepare (double newSampleRate);
    void reset();
    void setParameters (const Params& newParams);
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static float diffuse (float x, std::array<DelayLine, numDiffusers>& chain,
                          const std::array<float, numDiffusers>& delays) noexcept;

    double sampleRate = 44100.0;
    Params params { 60.0f, 2.5f, 40.0f, 25.0f };

    std::array<DelayLine, numLines> lines;
    std::array<float, numLines> lineLength {}, gain {}, dampState {}, highPassState {};
    std::array<DelayLine, numDiffusers> diffuserLeft, diffuserRight;
    std::array<float, numDiffusers> diffuserDelayLeft {}, diffuserDelayRight {};
    std::array<float, numLines> lfoPhase {}, lfoRate {}, previousMod {};
    float dampCoefficient = 0.3f;
    float highPassCoefficient = 0.005f;
};
