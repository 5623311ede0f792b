#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "DSP/BiquadCascade.h"
#include "DSP/ConvolutionReverb.h"
#include "DSP/DelayLine.h"
#include "DSP/FdnReverb.h"
#include "DSP/HallReverb.h"
#include "DSP/Shimmer.h"
#include "DSP/StereoDelay.h"
#include "DSP/TriggerDetector.h"
#include "DSP/WetEQ.h"
#include "Settings/ParameterLayout.h"
#include "PresetStore.h"
#include "Editor/UpdateCheck.h"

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

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void timerCallback() override;

    // Impulse responses: the user's folder, files, uploads from the page in chunks.
    static juce::StringArray listIrFiles();
    static void revealIrFolder();
    bool loadIrFile (const juce::File& file);
    bool loadIrByName (const juce::String& relativePath);
    bool loadIrFromMemory (const juce::MemoryBlock& bytes, const juce::String& name);
    void clearIr();
    void beginIrTransfer();
    void appendIrChunk (const juce::MemoryBlock& bytes);
    bool commitIrTransfer (const juce::String& name);

    // A/B comparison of two complete settings; slot 0 is A, 1 is B.
    void storeAbSlot (int slot);
    void recallAbSlot (int slot);
    void setAbSlot (int slot);
    int getAbSlot() const;

    // A plain parameter value, or the fallback when the pointer is missing or the value not finite.
    static float readParam (const std::atomic<float>* param, float fallback) noexcept;
    static float bufferPeakDb (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    static void applyStereoWidth (float* left, float* right, int numSamples, float width) noexcept;

    juce::AudioProcessorValueTreeState apvts;
    PresetStore presetStore { apvts };

    std::atomic<float> meterTriggerDb { -100.0f };
    std::atomic<float> meterGain { 1.0f };
    std::atomic<float> meterWetDb { -100.0f };

private:
    void cacheParameterPointers();
    void storeAbSlotLocked (int slot);
    void restoreExtras (const juce::ValueTree& restored);
    void applyPreDelay (juce::AudioBuffer<float>& buffer, int numSamples, double bpm) noexcept;
    void processReverbSection (juce::AudioBuffer<float>& buffer, int numSamples, int engine) noexcept;
    void processDelaySection (juce::AudioBuffer<float>& buffer, int numSamples, double bpm) noexcept;
    double hostTempo() const;
    void setDetectorParameters() noexcept;
    void setWetEqParameters() noexcept;
    void applyAir (int numSamples) noexcept;

   #define VANTIRO_DECLARE_PARAMETER_POINTER(id) std::atomic<float>* id##Param = nullptr;
    VANTIRO_PARAMETER_IDS (VANTIRO_DECLARE_PARAMETER_POINTER)
   #undef VANTIRO_DECLARE_PARAMETER_POINTER

    bool isOn (const std::atomic<float>* param) const noexcept { return readParam (param, 0.0f) > 0.5f; }
    static int indexOf (const std::atomic<float>* param) noexcept { return (int) readParam (param, 0.0f); }

public:
    TriggerDetector detector;
    FdnReverb fdn;
    HallReverb hall;
    Shimmer shimmer;
    ConvolutionReverb convolution;
    StereoDelay delay;
    WetEQ wetEq;

private:
    DelayLine preDelayLeft, preDelayRight;
    DelayLine lookaheadLeft, lookaheadRight;
    float reverbToneLowState[2] {}, reverbToneHighState[2] {};
    BiquadCascade airShelf; // one stage, left and right
    float lastAirAmount = -1.0f;
    std::vector<float> detectorMonitor;
    juce::AudioBuffer<float> dryBuffer, sendBuffer, reverbBuffer, delayBuffer, wetBuffer;
    std::vector<float> detectorSignal, wetGainCurve, sendGainCurve;
    juce::SmoothedValue<float> mixSmoothed, wetLevelSmoothed, outGainSmoothed, reverbLevelSmoothed, delayLevelSmoothed;

public:
    std::atomic<bool> uiEasyMode { true };
    std::atomic<bool> updateCheckEnabled { true };
    UpdateCheckState updateState;
    std::atomic<bool>& updateCheckRunning = updateState.running;
    juce::CriticalSection& updateLock = updateState.lock;
    juce::String& latestVersion = updateState.latestVersion;
    // Starts a check when the setting allows it and none is running.
    void startUpdateCheck();
    juce::String getLatestVersion() const;

    // A preset and the impulse response it names, taken only from the IR folder itself.
    bool loadPresetWithIr (const juce::String& name);
    std::atomic<int> uiScale { 100 };
    std::atomic<double> currentSampleRate { 44100.0 };

private:
    // The page switches slots on the message thread while a host may save or restore on another.
    juce::CriticalSection abLock;
    int abSlot = 0;
    juce::ValueTree abSlots[2] { juce::ValueTree ("A"), juce::ValueTree ("B") };

    int maxBlockSize = 512;
    int reportedLatency = 0;
    juce::MemoryBlock irTransferBuffer;
    bool irTransferOverflowed = false; // the upload passed its limit: nothing of it may load
    float lastIrSize = -1.0f, lastIrLength = -1.0f;
    bool lastIrReverse = false;
    int irStableTicks = 0;
    // After the state it fills, so it goes first.
    UpdateCheckJob updateJob { updateState };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantiroAudioProcessor)
};
