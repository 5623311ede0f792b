#include "UntrustedXml.h"

#include <cstring>
#include <string_view>

namespace
{
// The framework's parser never returns from a processing instruction followed by text inside an
// element ("<a><?x?>b"). Our files carry none but the declaration at the start. Worked on the raw
// bytes: the framework's own string operations can overrun on odd text.
bool hasProcessingInstructionAfterTheDeclaration (std::string_view text)
{
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start == std::string_view::npos)
        return false;

    text.remove_prefix (start);
    if (text.substr (0, 5) == "<?xml")
    {
        const auto end = text.find ("?>");
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix (end + 2);
    }
    return text.find ("<?") != std::string_view::npos;
}
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    // The framework's string operations overrun their buffers on malformed UTF-8 (a lead byte
    // without its continuation bytes): check the bytes before any of them runs.
    const std::string_view bytes (text.toRawUTF8());
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size())
        || hasProcessingInstructionAfterTheDeclaration (bytes) || text.containsIgnoreCase ("<!DOCTYPE"))
        return nullptr;

    // Parsing from a string leaves the parser no file to resolve other files against.
    return juce::parseXML (text);
}
