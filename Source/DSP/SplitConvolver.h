#pragma once

#include "TailConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

// One impulse response ready to play, with no latency: its head through the framework's convolution
// on the calling thread, the rest through a TailConvolver fed a quantum at a time. The tail is heard
// one quantum late through that buffering, so it is given the response from one quantum early:
// head and tail join with no gap and no overlap.
class SplitConvolver
{
public:
    static constexpr int headSamples = 4096;

    // `response`: 1 or 2 channels at sampleRate, resampled and normalised. Builds on the calling
    // thread (allocates, starts the tail's threads when the response is longer than the head).
    SplitConvolver (const juce::AudioBuffer<float>& response, double sampleRate, int maxBlockSize);

    void reset();
    // Two channels, input and output distinct, numSamples at most the maximum block size. Returns
    // how many tail quanta came too late and were dropped (never with waitForTail).
    int process (const float* const* input, float* const* output, int numSamples, bool waitForTail) noexcept;

    int getResponseSize() const noexcept { return responseSize; }
    bool hasTail() const noexcept { return tail != nullptr; }

private:
    // Declared first, destroyed last: the head's loader queue outlives the head.
    juce::dsp::ConvolutionMessageQueue headQueue { 4 };
    // A head size of the whole head keeps the framework from splitting it again: its own second
    // stage would run two more transforms per channel every 256 samples on the audio thread.
    juce::dsp::Convolution head { juce::dsp::Convolution::NonUniform { headSamples }, headQueue };
    std::unique_ptr<TailConvolver> tail;
    int responseSize = 0;
    int quantumPosition = 0;
    bool tailHeard = false;

    JUCE_DECLARE_NON_COPYABLE (SplitConvolver)
};
