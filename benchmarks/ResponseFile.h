#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

// The bytes of a 24-bit WAV file holding a stereo noise response of fileSeconds with a decay.
inline juce::MemoryBlock decayingNoiseResponseFile (double fileSeconds, double rate)
{
    juce::AudioBuffer<float> ir (2, (int) (fileSeconds * rate));
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-3.0f * (float) i / (float) ir.getNumSamples()));

    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::MemoryOutputStream (bytes, false), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    writer.reset();
    return bytes;
}
