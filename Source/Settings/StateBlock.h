#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in state block as hosts store it: the framework's binary XML form, read as outside
// input (a project may come from anyone).
namespace StateBlock
{
constexpr size_t maxEmbeddedIrBytes = 8388608;

void write (const juce::XmlElement& xml, juce::MemoryBlock& destination);

// The XML of a block: more than 8 bytes, the magic number, a positive count, no document
// type declaration. Null when refused.
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

// A parameter tree read from outside, with only what this version reads: the state's own type,
// the named root properties, and for each parameter of the state the first "PARAM" child that
// names it, with its "id" and "value". Whatever else a block or a file carries would travel on
// in every later save and snapshot (a million unknown children made each save 448 MB).
juce::ValueTree keepReadable (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                              std::initializer_list<juce::Identifier> properties);

juce::String encodeIrData (const juce::MemoryBlock& bytes);
// The framework's base-64 form of "irData". Refused before anything is allocated when its
// byte count is below 1, above maxEmbeddedIrBytes or more than the text can carry.
bool decodeIrData (const juce::String& text, juce::MemoryBlock& bytes);
}
