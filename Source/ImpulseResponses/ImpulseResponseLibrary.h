#pragma once

#include "ImpulseResponses/ImpulseResponseFiles.h"

class ConvolutionReverb;

// The impulse responses the convolution engine plays: the user's folder and its files, uploads from
// the page in chunks, responses restored from a state, and the reshaping once the shaping
// parameters have rested. Message thread only.
class ImpulseResponseLibrary
{
public:
    explicit ImpulseResponseLibrary (ConvolutionReverb& engineToLoad);

    static ImpulseResponseFiles::Listing listFiles();
    static void revealFolder();

    bool loadFile (const juce::File& file);
    // A path relative to the IR folder, never outside it.
    bool loadByName (const juce::String& relativePath);
    // The response a preset names, looked up in the IR folder.
    void loadForPreset (const juce::String& irName);
    bool loadFromMemory (const juce::MemoryBlock& bytes, const juce::String& name);
    void clear();
    // Where a response restored from a state's bytes came from.
    void setPath (const juce::String& path);

    void beginTransfer();
    void appendChunk (const juce::MemoryBlock& bytes);
    bool commitTransfer (const juce::String& name);

    // Called by the timer with the shaping parameters: reshapes once they have rested for four
    // ticks, and not again until they change.
    void reshapeWhenSettled (float size, float length, bool reverse);
    // The next ticks wait for the parameters to rest again, as after a new response.
    void restartSettling() noexcept { lastSize = -1.0f; }

private:
    ConvolutionReverb& engine;
    juce::MemoryBlock transferBuffer;
    bool transferOverflowed = false; // the upload passed its limit: nothing of it may load
    float lastSize = -1.0f, lastLength = -1.0f;
    bool lastReverse = false;
    int stableTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (ImpulseResponseLibrary)
};
