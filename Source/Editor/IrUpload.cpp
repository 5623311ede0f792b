/*
 * Accepts base64 text only after a strict check, since what passes is decoded straight into the
 * caller's block, and filters an upload's name character by character.
 */
#include "Editor/IrUpload.h"

namespace IrUpload
{
namespace
{
bool isBase64Text (const juce::String& text)
{
    const auto length = text.length();
    if (length > maxChunkCharacters || length % 4 != 0)
        return false;

    // "QUI=" leaves the body "QUI"; "A===" loses two characters, and the "=" left in "A=" fails
    // the alphabet.
    const auto padding = text.endsWith ("==") ? 2 : (text.endsWith ("=") ? 1 : 0);
    const auto body = text.dropLastCharacters (padding);
    return body.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}
}

bool decodeChunk (const juce::String& text, juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (! isBase64Text (text))
        return false;

    bool decoded = false;
    {
        // The stream trims the block to the bytes written when it is destroyed, hence the inner
        // scope.
        juce::MemoryOutputStream out (bytes, false);
        decoded = juce::Base64::convertFromBase64 (out, text);
    }
    if (! decoded)
        bytes.reset();
    return decoded;
}

juce::String cleanName (const juce::String& name)
{
    juce::String clean;
    for (auto p = name.getCharPointer(); ! p.isEmpty() && clean.length() < maxNameLength; ++p)
        if (const auto c = *p; c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
            clean += juce::String::charToString (c);
    return clean;
}
}
