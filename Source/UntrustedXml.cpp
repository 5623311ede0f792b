#include "UntrustedXml.h"

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return nullptr;

    // Parsing from a string leaves the parser no file to resolve other files against.
    return juce::parseXML (text);
}
