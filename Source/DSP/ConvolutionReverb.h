#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The "Convolution" engine: holds one impulse response decoded from a file's bytes (kept for the
// plug-in state) and convolves with a copy shaped by size (time stretch), length (exponential
// cut) and reverse. The shaped copy reaches the audio thread through the framework's own loader.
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

    void prepare (double newSampleRate, int maxBlockSize);
    void reset();
    // In place; silence until a shaped response is ready and playing.
    void process (float* left, float* right, int numSamples) noexcept;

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
    // How many shaped responses went to the convolver; unchanged settings add none.
    int getHandOverCount() const;
    // Samples of the response the convolver plays now. Audio thread only (or a thread that owns
    // the engine outright, as a test does).
    int getCurrentIrSize() const noexcept { return convolver.getCurrentIRSize(); }

private:
    void reshapeLocked();

    juce::dsp::ConvolutionMessageQueue loaderQueue { 1000 };
    juce::dsp::Convolution convolver { juce::dsp::Convolution::NonUniform { 256 }, loaderQueue };
    juce::AudioFormatManager formatManager;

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
    float size = 50.0f, length = 100.0f;
    bool reverse = false;
    bool built = false;
    float builtSize = -1.0f, builtLength = -1.0f;
    bool builtReverse = false;
    int handOverCount = 0;

    // Until its first real response is installed the framework convolver plays a unit impulse,
    // which would pass the input through dry. The audio thread stays silent, feeding the
    // convolver silence, until a response of another length is playing and the crossfade from
    // the placeholder is over.
    int placeholderSize = 0;
    bool playingShaped = false;
    int crossfadeSamplesLeft = 0;

    JUCE_DECLARE_NON_COPYABLE (ConvolutionReverb)
};
