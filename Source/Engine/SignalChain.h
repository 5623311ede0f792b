#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "DSP/BiquadCascade.h"
#include "DSP/ConvolutionReverb.h"
#include "DSP/DelayLine.h"
#include "DSP/FdnReverb.h"
#include "DSP/HallReverb.h"
#include "DSP/Shimmer.h"
#include "DSP/StereoDelay.h"
#include "DSP/TriggerDetector.h"
#include "DSP/WetEQ.h"
#include "Engine/ChainSleep.h"
#include "Engine/MeterReadings.h"
#include "Engine/ParameterSnapshot.h"

#include <atomic>
#include <vector>

// The meters the page polls, written with atomic stores at the end of each block, and the
// scope's readings taken from them.
struct ChainMeters
{
    std::atomic<float>& triggerDb;
    std::atomic<float>& gain;
    std::atomic<float>& wetDb;
    MeterReadings& readings;
};

// The whole signal path of one block: the trigger, the wet path's reverb, shimmer and delay
// sections in the routing's order, the wet equaliser and air shelf, and the output stage that
// mixes the wet path with the dry signal. Runs on the audio thread, from one parameter snapshot
// per block, without allocating or locking once prepared.
class SignalChain
{
public:
    explicit SignalChain (ChainMeters metersToWrite);

    void prepare (double sampleRate, int maxBlockSize, bool nonRealtime, const ParameterSnapshot& p);
    // The long-response engine's threads stop until the next preparation; nothing else is freed.
    void release();
    void reset();

    // `mainIn` and `mainOut` may view the same host channels; `sidechain` may have no channels.
    void process (const juce::AudioBuffer<float>& mainIn, juce::AudioBuffer<float>& mainOut,
                  const juce::AudioBuffer<float>& sidechain, const ParameterSnapshot& p, double bpm,
                  bool nonRealtime) noexcept;

    // The lookahead in whole samples, as the trigger delays the dry signal and the host is told.
    static int lookaheadSamples (const ParameterSnapshot& p, double sampleRate) noexcept;
    static float bufferPeakDb (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    static void applyStereoWidth (float* left, float* right, int numSamples, float width) noexcept;

    // Asleep, the chain skips its work and writes exact zeros: its input has been silent, and every
    // tail has stayed below -120 dBFS for as long as it can ring, with nothing left that would move.
    // It wakes in the block in which sound (or a setting that moves) arrives.
    bool isAsleep() const noexcept { return sleep.isAsleep(); }
    // Off, the chain never sleeps: what a sleeping chain must equal.
    void setSleepAllowed (bool allowed) noexcept { sleepAllowed = allowed; }

    ConvolutionReverb& getConvolution() noexcept { return convolution; }
    const ConvolutionReverb& getConvolution() const noexcept { return convolution; }

private:
    void setDetectorParameters (const ParameterSnapshot& p) noexcept;
    void setWetEqParameters (const ParameterSnapshot& p) noexcept;
    void applyPreDelay (juce::AudioBuffer<float>& buffer, int numSamples, const ParameterSnapshot& p, double bpm) noexcept;
    void processReverbSection (juce::AudioBuffer<float>& buffer, int numSamples, const ParameterSnapshot& p) noexcept;
    void processDelaySection (juce::AudioBuffer<float>& buffer, int numSamples, const ParameterSnapshot& p, double bpm) noexcept;
    void runEngine (ReverbEngine engine, float* left, float* right, int numSamples, const ParameterSnapshot& p) noexcept;
    void chooseEngine (ReverbEngine requested) noexcept;
    void switchOutput (juce::AudioBuffer<float>& mainOut, int numSamples, bool on) noexcept;
    void applyAir (int numSamples, const ParameterSnapshot& p) noexcept;
    void mixOutput (juce::AudioBuffer<float>& mainOut, int numSamples, const ParameterSnapshot& p) noexcept;
    void skipSilentBlock (juce::AudioBuffer<float>& mainOut, int numSamples) noexcept;
    int ringSamples (const ParameterSnapshot& p) const noexcept;
    bool isSettled (const ParameterSnapshot& p) const noexcept;

    ChainMeters meters;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    TriggerDetector detector;
    FdnReverb fdn;
    HallReverb hall;
    Shimmer shimmer;
    ConvolutionReverb convolution;
    StereoDelay delay;
    WetEQ wetEq;

    DelayLine preDelayLeft, preDelayRight;
    DelayLine lookaheadLeft, lookaheadRight;
    float reverbToneLowState[2] {}, reverbToneHighState[2] {};
    BiquadCascade airShelf; // one stage, left and right
    float lastAirAmount = -1.0f;
    std::vector<float> detectorMonitor;
    juce::AudioBuffer<float> dryBuffer, sendBuffer, reverbBuffer, delayBuffer, wetBuffer;
    std::vector<float> detectorSignal, wetGainCurve, sendGainCurve;
    juce::SmoothedValue<float> mixSmoothed, wetLevelSmoothed, outGainSmoothed, reverbLevelSmoothed, delayLevelSmoothed;

    ChainSleep sleep;
    bool sleepAllowed = true;
    // A new engine, or the plug-in switched on or off, crossfades over `switchSamples`. Before the
    // first block after a reset there is nothing to fade from.
    int switchSamples = 1;
    bool switchesStarted = false;
    ReverbEngine engine = ReverbEngine::hall, outgoingEngine = ReverbEngine::hall;
    int engineFadeDone = 0;                  // samples into the engines' crossfade; switchSamples when there is none
    juce::AudioBuffer<float> outgoingBuffer; // the outgoing engine's output while they crossfade
    float processedShare = 1.0f;             // of the processed output against the dry, with "outOn"

    JUCE_DECLARE_NON_COPYABLE (SignalChain)
};
