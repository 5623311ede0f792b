#include "UntrustedXml.h"

namespace
{
// The framework's parser never returns from a processing instruction followed by text inside an
// element ("<a><?x?>b"). Our files carry none but the declaration at the start.
bool hasProcessingInstructionAfterTheDeclaration (const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);
    return body.contains ("<?");
}
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE") || hasProcessingInstructionAfterTheDeclaration (text))
        return nullptr;

    // Parsing from a string leaves the parser no file to resolve other files against.
    return juce::parseXML (text);
}
