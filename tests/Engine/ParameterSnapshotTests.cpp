#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <limits>

// Values the host or a restored state cannot give (NaN, infinity) read as the fallbacks: a
// continuous parameter's declared default exactly, not its default taken back from the normalised
// range; a switch off and a choice's first entry, whatever their defaults.
TEST (ParameterSnapshot, UnreadableValuesReadAsTheFallbacks)
{
    VantiroAudioProcessor processor;
    const ParameterReader reader (processor.apvts);
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        for (auto* param : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                *processor.apvts.getRawParameterValue (withId->paramID) = bad;

        const auto s = reader.read();
        EXPECT_EQ (s.revSize, 55.0f);
        EXPECT_EQ (s.trigAttack, 5.0f);
        EXPECT_EQ (s.revDecay, 2.5f);
        EXPECT_EQ (s.revHighCut, 12000.0f);
        EXPECT_EQ (s.eqLowQ, 0.707f);
        EXPECT_EQ (s.dlyTimeR, 250.0f);
        EXPECT_EQ (s.trigThreshold, -30.0f);
        EXPECT_EQ (s.detectLP, 20000.0f);
        EXPECT_FALSE (s.trigOn || s.revOn || s.dlyOn || s.shimOn || s.outOn || s.eqOn || s.dlySync);
        EXPECT_EQ (s.dlyDivision, 0);
        EXPECT_EQ (s.eqLowSlope, 0);
        EXPECT_EQ (s.revEngine, ReverbEngine::hall);
        EXPECT_EQ (s.routing, Routing::parallel);
    }
}

// Engines and routings by the index the host sets; an index the choice never gives reads as the first.
TEST (ParameterSnapshot, ChoiceIndicesNameTheEngineAndRouting)
{
    VantiroAudioProcessor processor;
    const ParameterReader reader (processor.apvts);
    auto& engine = *processor.apvts.getRawParameterValue ("revEngine");
    auto& routing = *processor.apvts.getRawParameterValue ("routing");
    const std::tuple<float, ReverbEngine, Routing> cases[] = {
        { 0.0f, ReverbEngine::hall, Routing::parallel },
        { 1.0f, ReverbEngine::fdn, Routing::reverbIntoDelay },
        { 2.9f, ReverbEngine::convolution, Routing::delayIntoReverb },
        { 7.0f, ReverbEngine::hall, Routing::parallel },
    };
    for (const auto& [index, expectedEngine, expectedRouting] : cases)
    {
        engine = index;
        routing = index;
        EXPECT_EQ (reader.read().revEngine, expectedEngine) << index;
        EXPECT_EQ (reader.read().routing, expectedRouting) << index;
    }
}
