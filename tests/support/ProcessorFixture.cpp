/*
 * Runs the plug-in's processor through whole buffers the way a host does, and supplies test
 * signals and comparisons for the results. A test sets parameters and, if needed, the bus layout,
 * then calls prepare(), then render(), which cuts the input into blocks and joins the output. The
 * processor keeps its state between renders, so a second render continues from the first.
 */
#include "ProcessorFixture.h"

#include "SignalMeasure.h"

#include <cmath>

ProcessorFixture::ProcessorFixture (double rate, int block)
    : sampleRate (rate), blockSize (block), processor (std::make_unique<VantiroAudioProcessor>())
{
}

void ProcessorFixture::set (const juce::String& id, float plainValue)
{
    // The parameter takes a normalised 0 to 1 value, so the plain one is converted by the
    // parameter's own range. An unknown id stops at the assertion in debug builds.
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (processor->apvts.getParameter (id));
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Call this before prepare(), which readies the processor for the layout in force. The side-chain
// is the second input bus, and render() places its channels after the main input to match.
void ProcessorFixture::setLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                                  const juce::AudioChannelSet& sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (out);
    // Called outside the assertion because jassert drops its expression in release builds, and the
    // layout would then never be set.
    const auto accepted = processor->setBusesLayout (layout);
    jassert (accepted);
    juce::ignoreUnused (accepted);
}

void ProcessorFixture::prepare()
{
    // Renders run faster than real time: like a host's offline render, wait for the long tail.
    processor->setNonRealtime (true);
    // Rate and block size are stored first, so code that asks the processor for them during
    // prepareToPlay() sees the new values.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

void ProcessorFixture::quietTrigger()
{
    set ("trigOn", 0.0f);
}

juce::AudioBuffer<float> ProcessorFixture::render (const juce::AudioBuffer<float>& input, int outputChannels,
                                                   const juce::AudioBuffer<float>* sidechain)
{
    const auto inChannels = input.getNumChannels();
    const auto scChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    const auto total = input.getNumSamples();

    // Host buffer: main input channels, side-chain channels, then any extra output channels.
    const auto hostChannels = juce::jmax (inChannels + scChannels, outputChannels);
    // The host buffer is shared by inputs and outputs, so it needs the larger count: mono input,
    // stereo side-chain and stereo output give max (1 + 2, 2) = 3 channels.
    juce::AudioBuffer<float> result (outputChannels, total);
    juce::AudioBuffer<float> host (hostChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        // The last block may be shorter: 1200 samples in blocks of 512 run as 512, 512 and 176.
        // The final argument keeps the existing memory when it is large enough.
        host.setSize (hostChannels, n, false, false, true);
        // Wipes the previous block's output, which would otherwise reach the processor in channels
        // that no input fills.
        host.clear();
        for (int c = 0; c < inChannels; ++c)
            host.copyFrom (c, 0, input, c, start, n);
        for (int c = 0; c < scChannels; ++c)
            host.copyFrom (inChannels + c, 0, *sidechain, c, start, n);

        processor->processBlock (host, midi);

        for (int c = 0; c < outputChannels; ++c)
            result.copyFrom (c, start, host, c, 0, n);
    }
    return result;
}

namespace
{
juce::AudioBuffer<float> onEveryChannel (int channels, const std::vector<float>& signal)
{
    juce::AudioBuffer<float> buffer (channels, (int) signal.size());
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, signal.data(), (int) signal.size());
    return buffer;
}
}

juce::AudioBuffer<float> makeImpulse (int channels, int length, int at, float level)
{
    return onEveryChannel (channels, SignalMeasure::impulse (length, level, at));
}

juce::AudioBuffer<float> makeNoise (int channels, int length, float level, int seed)
{
    // Each channel has its own seed, seed + c, unlike the impulse and sine, which are the same on
    // all channels.
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, SignalMeasure::whiteNoise (length, level, (std::uint32_t) (seed + c)).data(), length);
    return buffer;
}

juce::AudioBuffer<float> makeSine (int channels, int length, float frequency, double sampleRate, float level)
{
    return onEveryChannel (channels, SignalMeasure::sine (length, frequency, sampleRate, level));
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! SignalMeasure::allFinite ({ buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples() }))
            return false;
    return true;
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    // A negative `to` means the end of the shorter buffer. The range excludes `to`, and an empty
    // one gives 0.
    if (to < 0)
        to = juce::jmin (a.getNumSamples(), b.getNumSamples());
    float worst = 0.0f;
    for (int i = from; i < to; ++i)
        worst = juce::jmax (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return worst;
}
