/*
 * Wraps the framework's stereo convolution as a reference to compare with. The constructor loads
 * the response, then prepares; process() overwrites both channels in place.
 */
#include "ReferenceConvolution.h"

ReferenceConvolution::ReferenceConvolution (ImpulseResponseShaping::Shaped shaped, double sampleRate, int maxBlockSize)
{
    // Only the buffer is moved from, so shaped.sampleRate is still valid in the same call.
    convolver.loadImpulseResponse (std::move (shaped.buffer), shaped.sampleRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
    convolver.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });
}

void ReferenceConvolution::process (float* left, float* right, int numSamples) noexcept
{
    // Two channels, as prepared; numSamples must not exceed the constructor's maxBlockSize.
    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    convolver.process (juce::dsp::ProcessContextReplacing<float> (block));
}
