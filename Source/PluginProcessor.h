#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Editor/UpdateCheck.h"
#include "Engine/MeterReadings.h"
#include "Engine/ParameterSnapshot.h"
#include "Engine/SignalChain.h"
#include "ImpulseResponses/ImpulseResponseLibrary.h"
#include "PresetStore.h"
#include "Settings/AbSlots.h"
#include "Settings/ParameterLayout.h"
#include "Settings/ProcessorState.h"

// The plug-in instance: the host's entry points, the settings that outlive a window, and the
// message-thread timer. The work lives in its parts: the signal chain (Engine/SignalChain), the
// parameter reads (Engine/ParameterSnapshot), the saved state (Settings/ProcessorState), the A/B
// slots (Settings/AbSlots) and the impulse responses (ImpulseResponses/ImpulseResponseLibrary).
class VantiroAudioProcessor : public juce::AudioProcessor,
                              public juce::Timer
{
public:
    VantiroAudioProcessor();
    ~VantiroAudioProcessor() override;

    const juce::String getName() const override { return "Vantiro"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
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

    void getStateInformation (juce::MemoryBlock& destData) override { state.write (destData); }
    void setStateInformation (const void* data, int sizeInBytes) override { state.read (data, sizeInBytes); }

    void timerCallback() override;

    // Impulse responses: the user's folder, files, uploads from the page in chunks.
    static juce::StringArray listIrFiles() { return ImpulseResponseLibrary::listFiles().names; }
    static void revealIrFolder() { ImpulseResponseLibrary::revealFolder(); }
    bool loadIrFile (const juce::File& file) { return irLibrary.loadFile (file); }
    bool loadIrByName (const juce::String& relativePath) { return irLibrary.loadByName (relativePath); }
    bool loadIrFromMemory (const juce::MemoryBlock& bytes, const juce::String& name) { return irLibrary.loadFromMemory (bytes, name); }
    void clearIr() { irLibrary.clear(); }
    void beginIrTransfer() { irLibrary.beginTransfer(); }
    void appendIrChunk (const juce::MemoryBlock& bytes) { irLibrary.appendChunk (bytes); }
    bool commitIrTransfer (const juce::String& name) { return irLibrary.commitTransfer (name); }
    const ConvolutionReverb& getConvolution() const noexcept { return chain.getConvolution(); }

    // A/B comparison of two complete settings; slot 0 is A, 1 is B.
    void storeAbSlot (int slot) { abSlots.store (slot); }
    void recallAbSlot (int slot) { abSlots.recall (slot); }
    void setAbSlot (int slot) { abSlots.select (slot); }
    int getAbSlot() const { return abSlots.getSelected(); }

    // A preset and the impulse response it names, taken only from the IR folder itself.
    bool loadPresetWithIr (const juce::String& name);

    // Starts a check when the setting allows it and none is running.
    void startUpdateCheck();
    juce::String getLatestVersion() const;

    static float readParam (const std::atomic<float>* param, float fallback) noexcept { return ParameterReader::readParam (param, fallback); }
    static float bufferPeakDb (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept { return SignalChain::bufferPeakDb (buffer, numSamples); }
    static void applyStereoWidth (float* left, float* right, int numSamples, float width) noexcept { SignalChain::applyStereoWidth (left, right, numSamples, width); }

    juce::AudioProcessorValueTreeState apvts;
    PresetStore presetStore { apvts };

    std::atomic<float> meterTriggerDb { -100.0f };
    std::atomic<float> meterGain { 1.0f };
    std::atomic<float> meterWetDb { -100.0f };
    MeterReadings meterReadings;

    std::atomic<bool> uiEasyMode { true };
    std::atomic<bool> updateCheckEnabled { true };
    std::atomic<int> uiScale { 100 };
    std::atomic<double> currentSampleRate { 44100.0 };

private:
    friend class ProcessorTestAccess;

    double hostTempo() const;

    ParameterReader parameters { apvts };
    SignalChain chain { { meterTriggerDb, meterGain, meterWetDb, meterReadings } };
    ImpulseResponseLibrary irLibrary { chain.getConvolution() };
    AbSlots abSlots { apvts, presetStore };
    ProcessorState state { apvts, abSlots, irLibrary, chain.getConvolution(), { uiEasyMode, uiScale, updateCheckEnabled } };
    int reportedLatency = 0;
    UpdateCheckState updateState;
    // After the state it fills, so it goes first.
    UpdateCheckJob updateJob { updateState };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantiroAudioProcessor)
};
