#pragma once

#include <array>

// Second-order sections in series on a stereo pair, in the transposed direct form II of the
// framework's IIR filter and with its arithmetic, operation for operation.
//
// A section's recursion is a chain of dependent operations on every sample, so a cascade run one
// section and one channel at a time waits on it at every stage. Here the two channels and
// neighbouring sections share the lanes of a vector, and section k works on the sample k steps
// behind section 0: within a step no section waits on another.
class BiquadCascade
{
public:
    static constexpr int maxStages = 10;

    // b0, b1, b2, a0, a1, a2, as the framework's coefficient makers give them.
    using Design = std::array<float, 6>;

    BiquadCascade() noexcept;

    // Normalised by a0 as the framework's coefficient object does it; the stage keeps its state.
    void setStage (int index, const Design& design) noexcept;
    void setNumStages (int count) noexcept; // 1 to maxStages
    int getNumStages() const noexcept { return numStages; }

    void resetStage (int index) noexcept;
    void reset() noexcept;

    // In place on both channels; a null channel is left out and its state kept.
    void process (float* left, float* right, int numSamples) noexcept;

    // Every state value whose magnitude is at most 1e-8 (or that is not a number) becomes 0.
    void snapToZero() noexcept;

private:
    static constexpr int numVectors = maxStages / 2;

    // Vector j holds [left, right] of stage 2j, then of stage 2j + 1.
    struct alignas (16) Lanes
    {
        float lane[4] {};
    };
    using Bank = std::array<Lanes, numVectors>;

    template <int stages>
    void run (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    static void setLane (Bank& bank, int stage, float value) noexcept;

    Bank b0, b1, b2, a1, a2; // normalised coefficients
    Bank s1, s2;             // the two state values
    int numStages = 1;
};
