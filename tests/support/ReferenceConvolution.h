#pragma once

#include "DSP/ImpulseResponseShaping.h"

#include <juce_dsp/juce_dsp.h>

// The framework's convolution as the engine once used it alone (non-uniform, 256-sample head,
// resampling and normalisation of its own): the sound the split engine must keep.
class ReferenceConvolution
{
public:
    // Installs the shaped response at once (loaded before preparing, nothing to wait for).
    ReferenceConvolution (ImpulseResponseShaping::Shaped shaped, double sampleRate, int maxBlockSize);

    void process (float* left, float* right, int numSamples) noexcept;

private:
    juce::dsp::ConvolutionMessageQueue queue { 4 };
    juce::dsp::Convolution convolver { juce::dsp::Convolution::NonUniform { 256 }, queue };
};
