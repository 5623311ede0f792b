#pragma once

#include "DelayLine.h"
#include "PassRamps.h"

#include <array>
#include <cstdint>
#include <vector>

// The "Hall" engine: 16 modulated lines in a Householder network with a two-band decay and a damping
// low-pass per line, eight allpass diffusers per input channel and twelve early reflections.
class HallReverb
{
public:
    struct Params
    {
        float size = 60.0f;       // percent
        float decay = 2.5f;       // seconds
        float damping = 30.0f;    // percent
        float modDepth = 35.0f;   // percent
        float diffusion = 70.0f;  // percent
        float bassMult = 1.5f;    // ratio of the low band's decay to the high band's
        float crossover = 400.0f; // Hz
        float early = 25.0f;      // percent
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
    // No size fade or freeze ramp under way.
    bool isSettled() const noexcept;

private:
    // The engine works a pass of samples at a time: the diffusers and early reflections four samples
    // a step, then the network in stretches that read only what earlier stretches wrote.
    static constexpr int maxPass = 64;
    // A pass's last step may run up to three samples past its end; those samples are thrown away.
    static constexpr int passSpace = maxPass + 4;
    // Of each sample's 32 random draws the engine keeps 20: those of the modulated diffuser stages
    // (left 3, right 3, left 6, right 6), then the 16 lines'. The other twelve only move the
    // generator on, since their smoothed values are never read.
    static constexpr int drawsKept = 20;
    // Samples whose draws are made together, four SIMD lanes to a register.
    static constexpr int randomBatch = 16;

    // A delay line kept in one straight stretch of memory, so that a pass reads and writes whole runs
    // of samples. It holds the history of a circular DelayLine of the same capacity, and reads
    // clamp and round exactly as that line would.
    struct RunLine
    {
        void setCapacity (int numSamples);
        void clear() noexcept;
        void makeRoomForPass() noexcept;
        void advance (int numSamples) noexcept;
        float* writePointer() noexcept { return memory.data() + writeIndex; }

        std::vector<float> memory;
        int capacity = 0;
        int writeIndex = 0;    // memory[writeIndex - a] was written a samples ago
        int circularWrite = 0; // where the circular line would write next
    };

    struct Diffuser
    {
        RunLine line;
        float delay = 0.0f;
        DelayLine::Tap tap;
        int step = 4; // samples one step may take: each must read only samples written before the step
    };
    using DiffuserChain = std::array<Diffuser, numDiffusers>;
    struct TapRead;
    struct ModulatedRead;

    // Where one sample's 16 line reads fall: frame index times 16 plus the line, and the later
    // sample's share.
    struct ReadPoints
    {
        int32_t at[numLines];
        float fraction[numLines];
    };

    // A new size fades the lines' reads at their old lengths out and those at the new lengths in
    // (the lines themselves keep their contents), and their feedback gains with them; freeze moves
    // the band gains to unity and the input to nothing.
    using Ramps = PassRamps::Pass<passSpace>;

    static std::array<uint32_t, randomBatch> firstRandomLanes() noexcept;
    void drawSamples() noexcept;
    void dropRandomRows (int count) noexcept;
    void processPass (float* left, float* right, int numSamples) noexcept;
    void beginPassRamps (int numSamples, Ramps& ramps) noexcept;
    void modulate (float depth, int numSamples, int padded, float (&mods)[4][passSpace], ReadPoints* lineReads,
                   ReadPoints* fadeReads) noexcept;
    void diffuse (std::array<float*, 2> x, std::array<float*, 2> spare, const float (&mods)[4][passSpace],
                  int numSamples) noexcept;
    void addEarlyReflections (const float* dL, const float* dR, int padded, float (&early)[2][passSpace],
                              float (&inject)[passSpace][4]) noexcept;
    void readLines (const ReadPoints* reads, const ReadPoints* fadeReads, const float* newShare, int count,
                    float (*out)[numLines]) noexcept;
    static void mixLines (float (*y)[numLines], int count, float* feedback, float* left, float* right) noexcept;
    void writeLines (const float (*y)[numLines], const float* feedback, const float (*inject)[4], int count,
                     const float* newShare, const float* frozen) noexcept;

    double sampleRate = 44100.0;
    Params params;

    // The 16 lines interleaved, frame n holding every line's sample n: a sample writes one frame. Two
    // frames past the end repeat frames 0 and 1, so that an interpolated read never wraps.
    std::vector<float> lineFrames;
    int lineCapacity = 0;
    int lineWritePosition = 0;
    std::array<float, numLines> lineLength {}, gainHigh {}, gainLow {}, crossoverState {}, dampState {};
    std::array<float, numLines> lineMod {}, lineModCoefficient {};
    // The lengths the last setParameters asked for; a fade under way finishes before they are taken.
    std::array<float, numLines> targetLength {};
    // What a fade under way moves away from.
    std::array<float, numLines> fadeFromLength {}, fadeFromGainHigh {}, fadeFromGainLow {};
    // The gains the last pass ended with.
    std::array<float, numLines> usedGainHigh {}, usedGainLow {};
    PassRamps ramps;

    DiffuserChain diffuserLeft, diffuserRight;
    std::array<float, 4> diffuserMod {}; // smoothed offsets of left 3, right 3, left 6, right 6
    RunLine earlyLeft, earlyRight;       // always at the same position, so they share the taps
    std::array<DelayLine::Tap, numEarlyTaps> earlyTaps {};

    // The one xorshift generator, seeded 22222 at construction and never reseeded, run a batch of
    // samples at a time: lane i makes sample n + i's 32 draws. Draws made ahead of the samples that
    // use them wait in randomRows, one row of drawsKept a sample.
    std::array<uint32_t, randomBatch> randomLanes = firstRandomLanes();
    std::array<float, (size_t) ((maxPass + randomBatch) * drawsKept)> randomRows {};
    int randomRowCount = 0;

    float crossoverCoefficient = 0.05f;
    float dampCoefficient = 0.3f;
    float diffusionGain = 0.7f;
};
