#pragma once

#include "DelayLine.h"

#include <array>
#include <cstdint>

// The "Hall" engine: 16 modulated lines in a Householder network with a two-band decay and a damping
// low-pass per line, eight allpass diffusers per input channel and twelve early reflections.
class HallReverb
{
public:
    struct Params
    {
        float size = 60.0f;      // percent
        float decay = 2.5f;      // seconds
        float damping = 30.0f;   // percent
        float modDepth = 35.0f;  // percent
        float diffusion = 70.0f; // percent
        float bassMult = 1.5f;   // ratio of the low band's decay to the high band's
        float crossover = 400.0f; // Hz
        float early = 25.0f;     // percent
    };

    static constexpr int numLines = 16;
    static constexpr int numDiffusers = 8;
    static constexpr int numEarlyTaps = 12;

    // Set before every block: the network circulates at unity gain and takes no new input.
    bool freeze = false;

    void prepare (double newSampleRate);
    void reset();
    void setParameters (const Params& newParams);
    void process (float* left, float* right, int numSamples) noexcept;

private:
    float nextRandom() noexcept;
    float diffuse (float x, std::array<DelayLine, numDiffusers>& chain,
                   const std::array<float, numDiffusers>& delays,
                   const std::array<DelayLine::Tap, numDiffusers>& taps,
                   const std::array<float, numDiffusers>& mods) noexcept;

    double sampleRate = 44100.0;
    Params params;

    std::array<DelayLine, numLines> lines;
    std::array<float, numLines> lineLength {}, gainHigh {}, gainLow {}, crossoverState {}, dampState {};
    std::array<DelayLine, numDiffusers> diffuserLeft, diffuserRight;
    std::array<float, numDiffusers> diffuserDelayLeft {}, diffuserDelayRight {};
    std::array<DelayLine::Tap, numDiffusers> diffuserTapLeft {}, diffuserTapRight {};
    std::array<float, numDiffusers> diffuserModLeft {}, diffuserModRight {};
    DelayLine earlyLeft, earlyRight;
    std::array<DelayLine::Tap, numEarlyTaps> earlyTaps {};
    std::array<float, numLines> lineMod {}, lineModCoefficient {};

    // Seeded once at construction so two fresh engines render identically; never reseeded.
    uint32_t randomState = 22222;
    float crossoverCoefficient = 0.05f;
    float dampCoefficient = 0.3f;
    float diffusionGain = 0.7f;
};
