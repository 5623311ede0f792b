#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The bytes of an audio file made with the framework's writers, as a user's file or an upload
// would hold them.
enum class AudioFileFormat
{
    wav,
    aiff,
    flac
};

juce::MemoryBlock encodeAudioFile (const juce::AudioBuffer<float>& audio, double sampleRate,
                                   AudioFileFormat format = AudioFileFormat::wav, int bitsPerSample = 16);

// A short decaying response of clicks: something a convolution audibly plays.
juce::AudioBuffer<float> decayingClicks (int numChannels, int numSamples);
