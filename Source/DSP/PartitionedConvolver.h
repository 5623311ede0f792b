#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A long stereo response convolved a quantum at a time on one thread, with the framework's FFT in
// a few block sizes: short blocks for the response's start, longer ones further on (non-uniform
// partitions). A block size's work runs when its input block is whole, and each starts far enough
// into the response that its output is never needed before then, so a quantum's output is whole
// `lag` quanta after its input. Allocates only when built.
class PartitionedConvolver
{
public:
    static constexpr int quantum = 256;
    static constexpr int lag = 1;

    // Two channels of numSamples.
    PartitionedConvolver (const float* const* channels, int numSamples);
    ~PartitionedConvolver();

    // Takes the next quantum of each channel and gives the output for the quantum `lag` before it.
    void process (const float* const* input, float* const* output) noexcept;
    // Forgets every input heard.
    void reset() noexcept;

private:
    class Level;

    std::vector<std::unique_ptr<Level>> levels;
    // Input heard and output still to give, per channel, each indexed by sample modulo its size.
    std::array<std::vector<float>, 2> heard, pending;
    std::int64_t position = 0; // samples heard since the last reset

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolver)
};
