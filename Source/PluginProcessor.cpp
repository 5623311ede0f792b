#include "PluginProcessor.h"

#include <cmath>

VantiroAudioProcessor::VantiroAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
    cacheParameterPointers();
    startTimer (40);
}

VantiroAudioProcessor::~VantiroAudioProcessor()
{
    stopTimer();
}

void VantiroAudioProcessor::cacheParameterPointers()
{
   #define VANTIRO_CACHE_PARAMETER_POINTER(id) id##Param = apvts.getRawParameterValue (#id);
    VANTIRO_PARAMETER_IDS (VANTIRO_CACHE_PARAMETER_POINTER)
   #undef VANTIRO_CACHE_PARAMETER_POINTER
}

float VantiroAudioProcessor::readParam (const std::atomic<float>* param, float fallback) noexcept
{
    if (param == nullptr)
        return fallback;

    const auto value = param->load (std::memory_order_relaxed);
    return std::isfinite (value) ? value : fallback;
}

void VantiroAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    reset();
}

void VantiroAudioProcessor::reset()
{
}

bool VantiroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    const auto mainOut = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                       : layouts.outputBuses.getReference (0);
    const auto mainIn = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                     : layouts.inputBuses.getReference (0);

    if (! isMonoOrStereo (mainOut) || ! isMonoOrStereo (mainIn) || mainOut.size() < mainIn.size())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        return sidechain.isDisabled() || isMonoOrStereo (sidechain);
    }

    return true;
}

void VantiroAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Pass-through until the wet chain is in place: clear outputs that have no input.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* VantiroAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void VantiroAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VantiroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (apvts.state.getType()))
            apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

void VantiroAudioProcessor::timerCallback()
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantiroAudioProcessor();
}
