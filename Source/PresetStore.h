#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Settings/FactoryPresets.h"

// One entry of the preset list the page shows.
struct PresetInfo
{
    juce::String name;
    bool isFactory = false;
    juce::String category; // empty for user presets
};

// Named presets: the factory table and the user's ".keltopreset" files, plus the layout of the
// data folder that the impulse-response code shares. Runs on the message thread only.
class PresetStore
{
public:
    explicit PresetStore (juce::AudioProcessorValueTreeState& state);

    // Folders are worked out on every call, so a changed documents folder is followed.
    static juce::File getDataFolder();
    static juce::File getPresetsFolder();
    static juce::File getImpulseResponseFolder();
    // Moves an older data folder into place once, then creates the presets and IR folders.
    static void ensureFolders();

    static juce::String makeLegalName (const juce::String& name);
    static juce::File getPresetFile (const juce::String& name);

    static const std::vector<FactoryPreset>& getFactoryPresets();
    static const FactoryPreset* findFactoryPreset (const juce::String& name);
    static bool isFactoryPreset (const juce::String& name);
    // Factory entries in table order, then user files sorted ignoring case.
    static juce::Array<PresetInfo> getPresetList();

    void resetToDefaults();
    // Applies a factory preset or reads a user file; gives back the impulse-response name it names.
    bool loadPreset (const juce::String& name, juce::String& irName);
    bool savePreset (const juce::String& name, const juce::String& irName);
    bool deletePreset (const juce::String& name);

    juce::String currentPresetName { "Init" };

private:
    static juce::File findUserPresetFile (const juce::String& name);
    void applyFactoryPreset (const FactoryPreset& preset);
    bool loadUserPreset (const juce::File& file, juce::String& irName);

    juce::AudioProcessorValueTreeState& state;

    JUCE_DECLARE_NON_COPYABLE (PresetStore)
};
