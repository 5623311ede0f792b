#pragma once

#include "DelayLine.h"
#include "PassRamps.h"

#include <array>
#include <cstdint>
#include <vector>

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

    // No size fade or freeze ramp under way.
    bool isSettled() const noexcept;

    void prepare (double newSampleRate);
    void reset();
    void setParameters (const Params& newParams);
    void process (float* left, float* right, int numSamples) noexcept;
    // For a chain that skips a block of silence while the network holds none: the oscillators and
    // the lines move on as process would move them, so that the engine resumes as if it had run.
    void skip (int numSamples) noexcept;

private:
    // The engine works a pass of samples at a time: the diffusers a stage at a time over the pass,
    // then the network in stretches that read only what earlier stretches wrote. The eight lines
    // sit side by side in two groups of four SIMD lanes.
    static constexpr int maxPass = 256;
    static constexpr int groups = numLines / 4;

    struct Ramp
    {
        const float* previous; // each line's offset at the start of the block
        const float* change;   // and how far it moves by the block's end
        int first;             // the pass's first sample within the block
        float blockLength;
    };

    // A new size fades the lines' reads at their old lengths out and those at the new lengths in
    // (the lines keep their contents), and their feedback gains with them; freeze moves the gains
    // to unity and the input to nothing.
    using Ramps = PassRamps::Pass<maxPass>;

    void advanceOscillators (int numSamples) noexcept;
    void beginPassRamps (int numSamples, Ramps& ramps) noexcept;
    static void diffuse (float* x, std::array<DelayLine, numDiffusers>& chain,
                         const std::array<float, numDiffusers>& delays, int numSamples) noexcept;
    void processPass (float* left, float* right, int numSamples, const Ramp& ramp) noexcept;
    template <bool fading>
    void readLines (const Ramp& ramp, int first, int count, const float* newShare, float (*out)[numLines]) noexcept;
    static void mixLines (float (*y)[numLines], int count, float* feedback, float* left, float* right) noexcept;
    void writeLines (const float (*y)[numLines], const float* feedback, const float (*inject)[4], int count,
                     const float* newShare, const float* frozen) noexcept;

    double sampleRate = 44100.0;
    Params params { 60.0f, 2.5f, 40.0f, 25.0f };

    // The 8 lines interleaved, frame n holding every line's sample n: a sample writes one frame. Two
    // frames past the end repeat frames 0 and 1, so that an interpolated read never wraps.
    std::vector<float> lineFrames;
    int lineCapacity = 0;
    int lineWritePosition = 0;
    std::array<float, numLines> lineLength {}, gain {}, dampState {}, highPassState {};
    // The lengths the last setParameters asked for; a fade under way finishes before they are taken.
    std::array<float, numLines> targetLength {};
    // What a fade under way moves away from, and the gains the last pass ended with.
    std::array<float, numLines> fadeFromLength {}, fadeFromGain {}, usedGain {};
    PassRamps ramps;
    std::array<DelayLine, numDiffusers> diffuserLeft, diffuserRight;
    std::array<float, numDiffusers> diffuserDelayLeft {}, diffuserDelayRight {};
    std::array<float, numLines> lfoPhase {}, lfoRate {}, previousMod {};
    bool skipped = false;                     // previousMod is yet to follow the phases that skip moved on
    std::array<float, numLines> phaseStep {}; // each phase's move over a block of phaseStepSamples
    int phaseStepSamples = 0;
    float dampCoefficient = 0.3f;
    float highPassCoefficient = 0.005f;
};
