#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include "ConvolutionLoader.h"
#include "RealTimeDeadline.h"

#include <atomic>

// The "Convolution" engine: holds one impulse response decoded from a file's bytes (kept for the
// plug-in state) and convolves with a copy shaped by size (time stretch), length (exponential
// cut) and reverse, with no latency. The shaped copy is built into a SplitConvolver (head on the
// audio thread, long tail on a worker thread of its own) by the engine's loader thread and fades
// in over the previous one, as the framework's convolution does.
class ConvolutionReverb
{
public:
    // The file's bytes, name and path, read together so a saved state never mixes two responses.
    struct StoredIr
    {
        juce::MemoryBlock data;
        juce::String name, path;
    };

    ConvolutionReverb();
    ~ConvolutionReverb();

    // Builds the response for the new rate at once and starts the loader; host thread.
    void prepare (double newSampleRate, int maxBlockSize);
    void reset();
    // Stops every thread of the engine until the next `prepare`; the stored response stays.
    void release();
    // In place, any length (longer blocks are worked in pieces of the prepared size); silence until
    // a shaped response is ready and playing.
    void process (float* left, float* right, int numSamples) noexcept;

    // The host's offline rendering: always wait for the tail's worker. In real time it is waited for
    // only while the audio produced is ahead of the wall clock, and a late share is dropped.
    void setNonRealtime (bool isNonRealtime) noexcept { nonRealtime.store (isNonRealtime); }
    // Tail quanta dropped because their worker was late, in real time only.
    juce::int64 getLateCycleCount() const noexcept { return lateCycles.load(); }

    bool loadFromMemory (const void* data, size_t numBytes, const juce::String& name);
    bool loadFromFile (const juce::File& file);
    void clear();
    void setShape (float newSize, float newLength, bool newReverse);
    void reshape();

    juce::String getIrName() const;
    juce::String getIrPath() const;
    void setIrPath (const juce::String& path);
    StoredIr getStoredIr() const;

    bool isReady() const noexcept { return irReady.load(); }
    // How many shaped responses went to be played; unchanged settings add none.
    int getHandOverCount() const;
    // Samples (at the processing rate) of the response playing now, 0 for none. Audio thread only
    // (or a thread that owns the engine outright, as a test does).
    int getCurrentIrSize() const noexcept { return current != nullptr ? current->getResponseSize() : 0; }
    // Nothing under way that a block would move on: no fade, no response waiting to be taken or to
    // be let go. Audio thread.
    bool isSettled() const noexcept
    {
        return fadeSamplesLeft == 0 && irReady.load() == (current != nullptr) && ! loader.hasResponseWaiting();
    }

private:
    void reshapeLocked (bool installNow);
    void takeHandOver() noexcept;
    void endFade() noexcept;
    void retireAll() noexcept;
    // `prepare` and `release` only, while the audio thread is not running.
    void discardAll();
    void processPiece (float* left, float* right, int numSamples, TailConvolver::Clock::time_point tailDeadline) noexcept;

    juce::AudioFormatManager formatManager;
    ConvolutionLoader loader;

    // Guards the stored response, its bytes, name and path, the shape and every hand-over:
    // loads, clears and reshapes on the message thread never overlap `prepare` on the host's.
    // `process` never takes it.
    juce::CriticalSection irLock;
    juce::AudioBuffer<float> irBuffer;
    double irSampleRate = 0.0;
    juce::MemoryBlock irFileData;
    juce::String irName, irPath;
    std::atomic<bool> irReady { false };
    bool prepared = false;
    double sampleRate = 44100.0;
    int maxBlockSize = 0;
    float size = 50.0f, length = 100.0f;
    bool reverse = false;
    bool built = false;
    float builtSize = -1.0f, builtLength = -1.0f;
    bool builtReverse = false;
    int handOverCount = 0;

    std::atomic<bool> nonRealtime { false };
    std::atomic<juce::int64> lateCycles { 0 };

    // Audio thread (and `prepare`, `reset`, `release`, which the host never runs beside it). While a
    // new response fades in over the old one, both play; `previous` null fades in from silence.
    SplitConvolver* current = nullptr;
    SplitConvolver* previous = nullptr;
    int fadeSamples = 0, fadeSamplesLeft = 0;
    juce::AudioBuffer<float> dry, faded;
    RealTimeDeadline deadline;

    JUCE_DECLARE_NON_COPYABLE (ConvolutionReverb)
};
