#pragma once

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TemporaryHome.h"

// A processor whose store works in a documents folder of its own; the home is set up first, since
// the store creates its folders when the processor is built.
class PresetStoreFixture : public ::testing::Test
{
protected:
    TemporaryHome home;
    VantiroAudioProcessor processor;
    PresetStore& store = processor.presetStore;

    static juce::File presetsFolder() { return PresetStore::getPresetsFolder(); }

    bool load (const juce::String& name)
    {
        juce::String irName;
        return store.loadPreset (name, irName);
    }

    static juce::StringArray userPresetNames()
    {
        juce::StringArray names;
        for (const auto& info : PresetStore::getPresetList())
            if (! info.isFactory)
                names.add (info.name);
        return names;
    }
};
