#pragma once

#include <gtest/gtest.h>

#include "Editor/EditorNatives.h"
#include "PluginProcessor.h"
#include "TemporaryHome.h"

// The editor's web-view options built around a processor and a stand-in window, so that the
// natives run as the page calls them, without a web view.
class NativesFixture : public ::testing::Test
{
protected:
    NativesFixture();

    // Calls a native and gives back the one value it completed with; a call that completes
    // never or twice fails the test.
    juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {});
    juce::var call (const juce::String& name, const juce::var& arg) { return call (name, juce::Array<juce::var> { arg }); }

    // A loaded response counts as ready ("hasIR") once the engine is prepared.
    void prepare() { processor.prepareToPlay (48000.0, 512); }
    juce::File irFolder() const { return PresetStore::getImpulseResponseFolder(); }

    TemporaryHome home;
    VantiroAudioProcessor processor;
    juce::Component window;
    std::unique_ptr<IrFileChooser> fileChooser;
    SliderRelays sliderRelays;
    ComboRelays comboRelays;
    ToggleRelays toggleRelays;
    juce::WebBrowserComponent::Options options;
};

juce::MemoryBlock makeWavBytes (int numSamples, double sampleRate = 48000.0);
