#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Moves every parameter well away from its default, so a test sees which ones a load puts back.
inline void moveEveryParameterAwayFromDefault (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
}

// A parameter's value in its own units (a choice's index, a switch's 0 or 1).
inline float plainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

inline bool isAtDefault (const juce::RangedAudioParameter& parameter)
{
    return std::abs (parameter.getValue() - parameter.getDefaultValue()) < 1.0e-6f;
}
