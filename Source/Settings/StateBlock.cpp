/*
 * Converts the state between XML and the binary block, and treats whatever is read back as outside
 * input. The header is checked before the text reaches the XML parser, and a parameter tree is
 * copied piece by piece into a new one, so unknown content is left behind.
 */
#include "Settings/StateBlock.h"

#include "Settings/UntrustedXml.h"

#include <set>

namespace StateBlock
{
void write (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (xml, destination);
}

std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    // Read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused below.
    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (count <= 0)
        return nullptr;

    // The count may claim more than arrived: with 100 bytes in hand and a count of 5000, only 92
    // are read.
    return parseUntrustedXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8,
                                                      juce::jmin (sizeInBytes - 8, (int) count)));
}

juce::ValueTree keepReadable (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                              std::initializer_list<juce::Identifier> properties)
{
    juce::ValueTree kept (parameters.state.getType());
    for (const auto& property : properties)
        if (tree.hasProperty (property))
            kept.setProperty (property, tree.getProperty (property), nullptr);

    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    std::set<juce::String> seen;
    for (const auto& child : tree)
    {
        // The insert comes last, so a child of another type cannot use up an id that a later
        // "PARAM" names.
        const auto id = child.getProperty (idProperty).toString();
        if (! child.hasType (paramType) || parameters.getParameter (id) == nullptr || ! seen.insert (id).second)
            continue;

        juce::ValueTree param (paramType);
        for (const auto& property : { idProperty, valueProperty })
            if (child.hasProperty (property))
                param.setProperty (property, child.getProperty (property), nullptr);
        kept.appendChild (param, nullptr);
    }
    return kept;
}

juce::String encodeIrData (const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}

bool decodeIrData (const juce::String& text, juce::MemoryBlock& bytes)
{
    // At most ten digits may precede the dot, so the count fits 64 bits.
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto count = text.substring (0, dot).getLargeIntValue();
    // Six bits per character: "4.ABCDEF" carries 36 / 8 = 4 bytes, so a count of 5 is refused.
    const auto carried = (juce::int64) (text.length() - dot - 1) * 6 / 8;
    if (count < 1 || count > (juce::int64) maxEmbeddedIrBytes || count > carried)
        return false;

    return bytes.fromBase64Encoding (text);
}
}
