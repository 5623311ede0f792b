#pragma once

#include <juce_core/juce_core.h>

// The plug-in state block as hosts store it: the framework's binary XML form, read as outside
// input (a project may come from anyone).
namespace StateBlock
{
    constexpr size_t maxEmbeddedIrBytes = 8388608;

    void write (const juce::XmlElement& xml, juce::MemoryBlock& destination);

    // The XML of a block: more than 8 bytes, the magic number, a positive count, no document
    // type declaration. Null when refused.
    std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

    juce::String encodeIrData (const juce::MemoryBlock& bytes);
    // The framework's base-64 form of "irData". Refused before anything is allocated when its
    // byte count is below 1, above maxEmbeddedIrBytes or more than the text can carry.
    bool decodeIrData (const juce::String& text, juce::MemoryBlock& bytes);
}
