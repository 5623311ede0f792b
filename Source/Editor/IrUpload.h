#pragma once

#include <juce_core/juce_core.h>

// The text side of an impulse-response file pushed from the page in base64 chunks.
namespace IrUpload
{
inline constexpr int maxChunkCharacters = 262144;
inline constexpr int maxNameLength = 255;

// Standard base64 only: at most maxChunkCharacters, a multiple of four long, the alphabet of
// RFC 4648 and "=" only as the last one or two characters. False leaves `bytes` empty.
bool decodeChunk (const juce::String& text, juce::MemoryBlock& bytes);

// The upload's name as the IR shows it: control characters stripped, at most maxNameLength.
juce::String cleanName (const juce::String& name);
}
