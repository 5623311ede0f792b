#include "FuzzEnvironment.h"
#include "PluginProcessor.h"
#include "Settings/StateBlock.h"

// A project's state block restored from any bytes: no crash, a refused block changes nothing,
// and what the processor then writes it takes back as it is. Each input is tried twice: as the
// whole block, and as the XML text inside a block whose header is right, so that mutations of a
// real block's text are read past the header.
namespace
{
juce::MemoryBlock save (VantiroAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool isRefused (const void* data, size_t size)
{
    const auto xml = StateBlock::parse (data, (int) size);
    return xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS")
           || ! juce::ValueTree::fromXml (*xml).isValid();
}

void restore (VantiroAudioProcessor& processor, const void* data, size_t size)
{
    const auto before = save (processor);
    processor.setStateInformation (data, (int) size);
    const auto after = save (processor);

    if (isRefused (data, size))
    {
        VANTIRO_FUZZ_CHECK (after == before);
        return;
    }

    processor.setStateInformation (after.getData(), (int) after.getSize());
    VANTIRO_FUZZ_CHECK (save (processor) == after);
}

juce::MemoryBlock asBlockText (const uint8_t* data, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (data, size);
    out.writeByte (0);
    return block;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzEnvironment environment;
    static VantiroAudioProcessor processor;

    if (size > 1 << 24)
        return 0;

    restore (processor, data, size);
    const auto wrapped = asBlockText (data, size);
    restore (processor, wrapped.getData(), wrapped.getSize());
    return 0;
}
