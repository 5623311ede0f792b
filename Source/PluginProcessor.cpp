/*
 * Joins the host to the signal chain and to the parts that work on the message thread. Each audio
 * block passes its bus views, one parameter snapshot and the host's tempo to the chain. A timer
 * does the slower follow-up work from a snapshot of its own: reshaping the impulse response,
 * switching off shimmer and reporting latency. The sample rate crosses from preparation to the
 * timer through an atomic.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

VantiroAudioProcessor::VantiroAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
    startTimer (40);
}

VantiroAudioProcessor::~VantiroAudioProcessor()
{
    // Stopped before the members are destroyed, so no tick can reach a chain or library that is
    // already gone.
    stopTimer();
}

//==============================================================================
void VantiroAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Kept for the timer, which needs it to turn the lookahead into samples.
    currentSampleRate = sampleRate;
    chain.prepare (sampleRate, samplesPerBlock, isNonRealtime(), parameters.read());
}

// The long-response engine's threads stop until the next preparation; nothing else is freed.
void VantiroAudioProcessor::releaseResources()
{
    chain.release();
}

void VantiroAudioProcessor::reset()
{
    chain.reset();
}

bool VantiroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    const auto mainOut = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                       : layouts.outputBuses.getReference (0);
    const auto mainIn = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                     : layouts.inputBuses.getReference (0);

    // Mono into stereo is accepted, stereo into mono is refused. A disabled main bus fails too,
    // being neither mono nor stereo.
    if (! isMonoOrStereo (mainOut) || ! isMonoOrStereo (mainIn) || mainOut.size() < mainIn.size())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        return sidechain.isDisabled() || isMonoOrStereo (sidechain);
    }

    return true;
}

//==============================================================================
void VantiroAudioProcessor::timerCallback()
{
    const auto p = parameters.read();
    if (p.revEngine == ReverbEngine::convolution)
        irLibrary.reshapeWhenSettled (p.revSize, p.irLength, p.irReverse);

    // Shimmer cannot stay on without the reverb. The parameter itself is changed, so the host and
    // the page show it as off.
    if (! p.revOn && p.shimOn)
        if (auto* shimOn = apvts.getParameter ("shimOn"))
            shimOn->setValueNotifyingHost (0.0f);

    const auto lookaheadSamples = SignalChain::lookaheadSamples (p, currentSampleRate.load());
    // The host is told only when the whole-sample value changes, since a new latency can make it
    // realign its tracks.
    if (lookaheadSamples != reportedLatency)
    {
        reportedLatency = lookaheadSamples;
        if (lookaheadSamples != getLatencySamples())
            setLatencySamples (lookaheadSamples);
    }
}

//==============================================================================
void VantiroAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying tails reach denormal numbers, which can slow the processor badly; they are flushed
    // to zero for this block.
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumSamples() <= 0)
        return;

    // These are views of the host's buffer, not copies, so what the chain writes to mainOut is
    // already the output. Without a sidechain bus the chain gets a buffer with no channels.
    const auto mainIn = getBusBuffer (buffer, true, 0);
    auto mainOut = getBusBuffer (buffer, false, 0);
    const auto sidechain = getBusCount (true) > 1 ? getBusBuffer (buffer, true, 1) : juce::AudioBuffer<float>();
    if (mainIn.getNumChannels() == 0 || mainOut.getNumChannels() == 0)
        return;

    chain.process (mainIn, mainOut, sidechain, parameters.read(), hostTempo(), isNonRealtime());
}

double VantiroAudioProcessor::hostTempo() const
{
    // The play head, its position and its tempo can each be absent. Any gap, or a tempo that is
    // not finite, falls back to 120. The play head is valid only during processBlock, where this
    // is called.
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    return *bpm;
    return 120.0;
}

juce::AudioProcessorEditor* VantiroAudioProcessor::createEditor()
{
    return new VantiroAudioProcessorEditor (*this);
}

//==============================================================================
bool VantiroAudioProcessor::loadPresetWithIr (const juce::String& name)
{
    juce::String irName;
    if (! presetStore.loadPreset (name, irName))
        return false;

    irLibrary.loadForPreset (irName);
    // Loading a file restarts the settling only on success; this also covers a preset whose
    // response is unnamed or fails to load. Such a preset still counts as loaded.
    irLibrary.restartSettling();
    return true;
}

void VantiroAudioProcessor::startUpdateCheck()
{
    if (updateCheckEnabled.load())
        updateJob.start();
}

juce::String VantiroAudioProcessor::getLatestVersion() const
{
    return UpdateCheck::getLatestVersion (updateState);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantiroAudioProcessor();
}
