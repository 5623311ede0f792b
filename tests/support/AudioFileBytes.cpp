/*
 * Makes audio test data wholly in memory: one function encodes a float buffer as a WAV, AIFF or
 * FLAC file, the other builds a sparse decaying signal.
 */
#include "AudioFileBytes.h"

#include <cmath>

juce::MemoryBlock encodeAudioFile (const juce::AudioBuffer<float>& audio, double sampleRate,
                                   AudioFileFormat format, int bitsPerSample)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    switch (format)
    {
        case AudioFileFormat::wav: audioFormat = std::make_unique<juce::WavAudioFormat>(); break;
        case AudioFileFormat::aiff: audioFormat = std::make_unique<juce::AiffAudioFormat>(); break;
        case AudioFileFormat::flac: audioFormat = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
        stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    // Without a writer the unique_ptr still owns the stream and frees it; the caller gets an empty
    // block.
    if (writer == nullptr)
        return {};

    stream.release(); // the writer owns it now and finishes the file when it goes
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroyed before the return, so that `bytes` already holds the finished file.
    writer.reset();
    return bytes;
}

juce::AudioBuffer<float> decayingClicks (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> ir (numChannels, numSamples);
    // Only the clicks are written below, so the rest must be zeroed. Channel 0 clicks at 0, 97,
    // 194 and channel 1 at 13, 110, 207; the level falls from 0.5 at sample 0 to about 0.19 at
    // 1940.
    ir.clear();
    for (int c = 0; c < numChannels; ++c)
        for (int i = c * 13; i < numSamples; i += 97)
            ir.setSample (c, i, 0.5f * std::exp (-(float) i / 2000.0f));
    return ir;
}
