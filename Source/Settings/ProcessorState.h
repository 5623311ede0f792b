#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class AbSlots;
class ConvolutionReverb;
class ImpulseResponseLibrary;

// The page's view settings that travel with the state.
struct ViewSettings
{
    std::atomic<bool>& easyMode;
    std::atomic<int>& scale;
    std::atomic<bool>& updateCheck;
};

// The plug-in's saved state: writes the parameters, the view settings, the A/B slots and the
// impulse response in use into a state block, and reads them back from one it cannot trust.
class ProcessorState
{
public:
    ProcessorState (juce::AudioProcessorValueTreeState& parameters, AbSlots& slots, ImpulseResponseLibrary& library,
                    const ConvolutionReverb& engine, ViewSettings view);

    void write (juce::MemoryBlock& destData) const;
    // A block that does not parse, or is not of this state's type, changes nothing.
    void read (const void* data, int sizeInBytes);

private:
    // What of a block this version reads: its parameters and view settings, the impulse response,
    // and each slot whose snapshot is a parameter tree.
    juce::ValueTree readable (const juce::ValueTree& block) const;

    juce::AudioProcessorValueTreeState& parameters;
    AbSlots& abSlots;
    ImpulseResponseLibrary& irLibrary;
    const ConvolutionReverb& convolution;
    ViewSettings view;

    JUCE_DECLARE_NON_COPYABLE (ProcessorState)
};
