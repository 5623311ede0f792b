#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PresetStore;

// A/B comparison of two complete settings; slot 0 is A, 1 is B. The page switches slots on the
// message thread while a host may save or restore on another: every access holds the lock, and
// the state's writer and reader hold it across their whole use of the live settings.
class AbSlots
{
public:
    AbSlots (juce::AudioProcessorValueTreeState& state, PresetStore& presets);

    void store (int slot);
    void recall (int slot);
    void select (int slot);
    int getSelected() const;

    juce::CriticalSection& getLock() const noexcept { return lock; }
    // The caller holds the lock: the selected slot and the other one's snapshot into a state.
    void writeInto (juce::ValueTree& saved) const;
    // The caller holds the lock: the slots of a restored state, its shown slot becoming A.
    void restoreFrom (const juce::ValueTree& restored);

private:
    void storeLocked (int slot);

    juce::AudioProcessorValueTreeState& state;
    PresetStore& presets;
    mutable juce::CriticalSection lock;
    int selected = 0;
    juce::ValueTree slots[2] { juce::ValueTree ("A"), juce::ValueTree ("B") };

    JUCE_DECLARE_NON_COPYABLE (AbSlots)
};
