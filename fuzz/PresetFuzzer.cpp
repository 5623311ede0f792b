#include "FuzzEnvironment.h"
#include "PluginProcessor.h"

// A user preset file of any content loaded through the preset store: no crash, and a load that
// fails leaves the state, the current name and the impulse-response name as they were.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzEnvironment environment;
    static VantiroAudioProcessor processor;
    auto& store = processor.presetStore;

    const juce::String name ("Shared");
    PresetStore::getPresetFile (name).replaceWithData (data, size);

    const auto stateBefore = processor.apvts.copyState();
    const auto nameBefore = store.currentPresetName;
    juce::String irName ("unset");

    if (store.loadPreset (name, irName))
    {
        VANTIRO_FUZZ_CHECK (store.currentPresetName == name);
        return 0;
    }

    VANTIRO_FUZZ_CHECK (irName.isEmpty());
    VANTIRO_FUZZ_CHECK (store.currentPresetName == nameBefore);
    VANTIRO_FUZZ_CHECK (processor.apvts.copyState().isEquivalentTo (stateBefore));
    return 0;
}
