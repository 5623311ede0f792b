/*
 * Plays the start of a response through the head and adds the rest from a tail that works in fixed
 * quanta. The constructor cuts a response longer than the head in two. For each block the head
 * writes the output first, then the tail's finished samples are added on top.
 */
#include "SplitConvolver.h"

#include <algorithm>

int SplitConvolver::headLength (int maxBlockSize) noexcept
{
    // A power of two keeps the tail's delay a whole number of quanta: 3584 + 512 gives 4096, one
    // sample more gives 8192.
    return std::max (headSamples, juce::nextPowerOfTwo (maxBlockSize + 2 * TailConvolver::quantum));
}

SplitConvolver::SplitConvolver (const juce::AudioBuffer<float>& response, double sampleRate, int maxBlockSize)
    : head (juce::dsp::Convolution::NonUniform { headLength (maxBlockSize) }, headQueue),
      responseSize (response.getNumSamples())
{
    const auto headSize = std::min (responseSize, headLength (maxBlockSize));
    juce::AudioBuffer<float> headResponse (response.getNumChannels(), headSize);
    for (int ch = 0; ch < response.getNumChannels(); ++ch)
        headResponse.copyFrom (ch, 0, response, ch, 0, headSize);

    // Loaded before preparing, the framework installs the response at once, with no crossfade from
    // its placeholder; already at the processing rate and normalised, it is used as given.
    head.loadImpulseResponse (std::move (headResponse), sampleRate, juce::dsp::Convolution::Stereo::yes,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    head.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });
    jassert (head.getCurrentIRSize() == headSize);

    if (responseSize > headSize)
    {
        // A mono response gives both channels the same data.
        const float* channels[] = { response.getReadPointer (0, headSize),
                                    response.getReadPointer (response.getNumChannels() - 1, headSize) };
        tail = std::make_unique<TailConvolver> (channels, 2, responseSize - headSize, headSize);
    }
}

void SplitConvolver::reset() noexcept
{
    head.reset();
    if (tail != nullptr)
        tail->reset();
    // The tail's reset silences its part-filled quantum, so filling restarts at the front.
    quantumPosition = 0;
}

int SplitConvolver::process (const float* const* input, float* const* output, int numSamples,
                             TailConvolver::Clock::time_point tailDeadline) noexcept
{
    const juce::dsp::AudioBlock<const float> in (input, 2, (size_t) numSamples);
    juce::dsp::AudioBlock<float> out (output, 2, (size_t) numSamples);
    head.process (juce::dsp::ProcessContextNonReplacing<float> (in, out));

    if (tail == nullptr)
        return 0;

    int late = 0;
    for (int done = 0; done < numSamples;)
    {
        // Pieces stop at quantum ends: from position 0, 600 samples go as 256, 256 and 88, and the
        // next block resumes at 88.
        const auto n = std::min (numSamples - done, TailConvolver::quantum - quantumPosition);
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::copy (tail->input (ch) + quantumPosition, input[ch] + done, n);
            juce::FloatVectorOperations::add (output[ch] + done, tail->output (ch) + quantumPosition, n);
        }
        done += n;
        quantumPosition += n;
        if (quantumPosition == TailConvolver::quantum)
        {
            quantumPosition = 0;
            // With a 4096 head this fetches the answer from 15 quanta back; the quantum spent
            // filling is the sixteenth. A late one plays as silence.
            if (! tail->process (tailDeadline))
                ++late;
        }
    }
    return late;
}
