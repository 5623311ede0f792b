#pragma once

#include "TailConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// One impulse response ready to play, with no latency: its head through the framework's convolution
// on the calling thread, the rest through a TailConvolver fed a quantum at a time. The tail plays as
// late as the head is long, so head and tail join with no gap and no overlap, and the tail's worker
// has the head's length, less a block, to answer.
class SplitConvolver
{
public:
    // The head's length for blocks up to 3584 samples; longer blocks get a longer head, so the tail's
    // worker always has a block's time.
    static constexpr int headSamples = 4096;
    static int headLength (int maxBlockSize) noexcept;

    // `response`: 1 or 2 channels at sampleRate, resampled and normalised. Builds on the calling
    // thread (allocates, starts the tail's worker when the response is longer than the head).
    SplitConvolver (const juce::AudioBuffer<float>& response, double sampleRate, int maxBlockSize);

    // Clears the head and the tail; light enough for the audio thread (no thread started or stopped).
    void reset() noexcept;
    // Two channels, input and output distinct, numSamples at most the maximum block size. A tail
    // quantum not ready is waited for until tailDeadline; returns how many came too late and were
    // dropped (never with TailConvolver::waitForever).
    int process (const float* const* input, float* const* output, int numSamples,
                 TailConvolver::Clock::time_point tailDeadline) noexcept;

    int getResponseSize() const noexcept { return responseSize; }
    bool hasTail() const noexcept { return tail != nullptr; }

private:
    // Declared first, destroyed last: the head's loader queue outlives the head.
    juce::dsp::ConvolutionMessageQueue headQueue { 4 };
    // A head size of the whole head keeps the framework from splitting it again: its own second
    // stage would run two more transforms per channel every 256 samples on the audio thread.
    juce::dsp::Convolution head;
    std::unique_ptr<TailConvolver> tail;
    int responseSize = 0;
    int quantumPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (SplitConvolver)
};
