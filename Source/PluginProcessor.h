#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterLayout.h"
#include "PresetStore.h"

class VantiroAudioProcessor : public juce::AudioProcessor,
                              private juce::Timer
{
public:
    VantiroAudioProcessor();
    ~VantiroAudioProcessor() override;

    const juce::String getName() const override { return "Vantiro"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts and the VST3 validator need the single program to carry a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // A plain parameter value, or the fallback when the pointer is missing or the value not finite.
    static float readParam (const std::atomic<float>* param, float fallback) noexcept;

    juce::AudioProcessorValueTreeState apvts;
    PresetStore presetStore { apvts };

private:
    void timerCallback() override;
    void cacheParameterPointers();

   #define VANTIRO_DECLARE_PARAMETER_POINTER(id) std::atomic<float>* id##Param = nullptr;
    VANTIRO_PARAMETER_IDS (VANTIRO_DECLARE_PARAMETER_POINTER)
   #undef VANTIRO_DECLARE_PARAMETER_POINTER

    double currentSampleRate = 44100.0;
    int maxBlockSize = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantiroAudioProcessor)
};
