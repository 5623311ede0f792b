#pragma once

#include "PluginProcessor.h"

#include <memory>

// Drives a processor as a host would: plain parameter values, whole renders in host-sized blocks.
struct ProcessorFixture
{
    explicit ProcessorFixture (double rate = 48000.0, int block = 512);

    void set (const juce::String& id, float plainValue);
    void setLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                    const juce::AudioChannelSet& sidechain = juce::AudioChannelSet::disabled());
    void prepare();

    // Renders `input` (one or two channels) in blocks; the result has `outputChannels` channels.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int outputChannels = 2,
                                     const juce::AudioBuffer<float>* sidechain = nullptr);

    // A quiet, trigger-free, deterministic setting for tests that listen to one stage.
    void quietTrigger();

    double sampleRate;
    int blockSize;
    std::unique_ptr<VantiroAudioProcessor> processor;
};

juce::AudioBuffer<float> makeImpulse (int channels, int length, int at = 0, float level = 1.0f);
juce::AudioBuffer<float> makeNoise (int channels, int length, float level, int seed = 1);
juce::AudioBuffer<float> makeSine (int channels, int length, float frequency, double sampleRate, float level);
bool allFinite (const juce::AudioBuffer<float>& buffer);
float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel,
                        int from = 0, int to = -1);
