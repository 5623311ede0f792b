#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "Settings/ParameterLayout.h"

#include <cmath>

// The built VST3 bundle as a host sees it: loaded through the framework's own VST3 hosting, from
// a program that does not share the plug-in's code, so what is checked is what crossed the API.
namespace
{
constexpr int numLayoutParameters = 72;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The parameters the plug-in is built from, in host index order; any concrete processor can own them.
struct ExpectedParameters
{
    ExpectedParameters() : state (owner, nullptr, "PARAMS", createParameterLayout()) {}

    const juce::Array<juce::AudioProcessorParameter*>& get() const { return owner.getParameters(); }

    juce::AudioProcessorGraph owner;
    juce::AudioProcessorValueTreeState state;
};

class HostTest : public ::testing::Test
{
protected:
    static juce::String bundlePath() { return VANTIRO_VST3_BUNDLE; }

    juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        knownPlugins.scanAndAddFile (bundlePath(), true, found, format);
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto found = scan();
        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in " << bundlePath() << ", found " << found.size();
            return {};
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static void processOneBlock (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(),
                                                     instance.getTotalNumOutputChannels()),
                                         blockSize);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * std::sin (0.05f * (float) (i + 7 * channel)));

        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        instance.releaseResources();

        for (int channel = 0; channel < instance.getTotalNumOutputChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "channel " << channel << ", sample " << i;
    }

    // A normalised value other than the default that every kind of parameter holds exactly:
    // the next step of a toggle or choice, a point away from the default of a continuous one.
    static float changedValue (const juce::AudioProcessorParameter& param)
    {
        const auto steps = param.getNumSteps();
        const auto defaultValue = param.getDefaultValue();
        if (! param.isDiscrete())
            return defaultValue > 0.5f ? 0.25f : 0.75f;

        const auto defaultStep = juce::roundToInt (defaultValue * (float) (steps - 1));
        return (float) ((defaultStep + 1) % steps) / (float) (steps - 1);
    }

    juce::VST3PluginFormat format;
    juce::KnownPluginList knownPlugins;
    ExpectedParameters expected;
};

TEST_F (HostTest, BundleHoldsOneEffectNamedVantiro)
{
    const auto found = scan();
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (found[0]->name, "Vantiro");
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    EXPECT_FALSE (found[0]->isInstrument);
}

TEST_F (HostTest, ParametersFollowTheLayoutWithTheirNamesAndDefaults)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Vantiro");

    const auto& layout = expected.get();
    ASSERT_EQ (layout.size(), numLayoutParameters);

    // The VST3 wrapper adds the host's bypass switch after the plug-in's own parameters.
    const auto& hosted = instance->getParameters();
    ASSERT_EQ (hosted.size(), numLayoutParameters + 1);
    EXPECT_EQ (instance->getBypassParameter(), hosted.getLast());

    for (int i = 0; i < numLayoutParameters; ++i)
    {
        const auto* want = layout[i];
        const auto* got = hosted[i];
        SCOPED_TRACE (("index " + juce::String (i) + ", " + want->getName (100)).toStdString());
        EXPECT_EQ (got->getName (100), want->getName (100));
        EXPECT_NEAR (got->getDefaultValue(), want->getDefaultValue(), 1.0e-6f);
        EXPECT_NEAR (got->getValue(), want->getDefaultValue(), 1.0e-6f);
    }
}

TEST_F (HostTest, ProcessesABlockIntoFiniteOutput)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_GE (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    processOneBlock (*instance);
}

TEST_F (HostTest, StateGivenBackRestoresEveryParameter)
{
    const auto source = load();
    ASSERT_NE (source, nullptr);

    std::vector<float> changed;
    for (int i = 0; i < numLayoutParameters; ++i)
    {
        changed.push_back (changedValue (*expected.get()[i]));
        source->getParameters()[i]->setValue (changed.back());
    }
    processOneBlock (*source);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto expectChanged = [&] (juce::AudioPluginInstance& instance) {
        for (int i = 0; i < numLayoutParameters; ++i)
        {
            SCOPED_TRACE (("index " + juce::String (i) + ", " + expected.get()[i]->getName (100)).toStdString());
            EXPECT_NEAR (instance.getParameters()[i]->getValue(), changed[(size_t) i], 1.0e-5f);
        }
    };

    {
        SCOPED_TRACE ("a fresh instance");
        const auto fresh = load();
        ASSERT_NE (fresh, nullptr);
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        expectChanged (*fresh);
    }
    {
        SCOPED_TRACE ("the same instance after its parameters moved back to their defaults");
        for (int i = 0; i < numLayoutParameters; ++i)
            source->getParameters()[i]->setValue (expected.get()[i]->getDefaultValue());
        processOneBlock (*source);
        source->setStateInformation (state.getData(), (int) state.getSize());
        expectChanged (*source);
    }
}
}

namespace
{
// What the host keeps for the plug-in's own component: our block followed by the framework
// wrapper's trailer (a 64-bit zero, its private data, the 64-bit size of that data, the
// identifier "JUCEPrivateData").
juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock bytes;
    if (xml != nullptr)
        if (auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

// Gives the bytes to the plug-in's IComponent::setState, as a host does with a project's data.
void setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
{
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (hostState, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock withByte (juce::MemoryBlock bytes, size_t fromEnd, juce::uint8 value)
{
    static_cast<juce::uint8*> (bytes.getData())[bytes.getSize() - fromEnd] = value;
    return bytes;
}
}

// A damaged project reaches the plug-in through the framework's wrapper, which reads its own
// trailer first: each block leaves the state as the last good one, and every later save with it.
TEST_F (HostTest, DamagedStateTrailersChangeNothing)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->getParameters()[3]->setValue (changedValue (*expected.get()[3]));
    const auto good = componentState (*instance);
    ASSERT_GT (good.getSize(), 23u);

    const char identifier[] = "JUCEPrivateData";
    juce::MemoryBlock sizeNearTwoTo64;
    for (auto byte : { 0x00, 0x00, 0x00, 0xfc, 0xff, 0xff, 0xff, 0xff })
        sizeNearTwoTo64.append (&byte, 1);
    sizeNearTwoTo64.append (identifier, 15);

    // The trailer's size field is the 8 bytes before the 15 of the identifier.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "23 bytes: a size near 2^64 and the identifier", sizeNearTwoTo64 },
        { "the size's lowest byte changed", withByte (good, 23, 0xff) },
        { "the size's fourth byte changed", withByte (good, 20, 0x7f) },
        { "the size's highest byte changed", withByte (good, 16, 0x80) },
        { "the size one more than the block holds", withByte (good, 23, (juce::uint8) (good.getSize() - 30)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setComponentState (*instance, c.bytes);
        EXPECT_EQ (componentState (*instance), good);
        processOneBlock (*instance);
        EXPECT_EQ (componentState (*instance), good);
    }
}

// The framework's wrapper copies each block into channel buffers sized for the announced block
// size; a longer block must be refused, never written past them (run under AddressSanitizer too).
TEST_F (HostTest, ABlockLongerThanAnnouncedIsRefusedAndTheNextOneProcessed)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> longBlock (channels, 4 * blockSize);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < longBlock.getNumSamples(); ++i)
            longBlock.setSample (channel, i, 0.5f * std::sin (0.05f * (float) i));
    instance->processBlock (longBlock, midi);
    for (int channel = 0; channel < instance->getTotalNumOutputChannels(); ++channel)
        EXPECT_EQ (longBlock.getMagnitude (channel, 0, longBlock.getNumSamples()), 0.0f) << "channel " << channel;

    juce::AudioBuffer<float> block (channels, blockSize);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (channel, i, 0.5f * std::sin (0.05f * (float) i));
    instance->processBlock (block, midi);
    instance->releaseResources();
    EXPECT_GT (block.getMagnitude (0, 0, blockSize), 0.0f);
    for (int channel = 0; channel < instance->getTotalNumOutputChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (channel, i)));
}
