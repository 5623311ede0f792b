#pragma once

#include <juce_core/juce_core.h>

// Parses XML that came from outside (shared preset files, host state). Text holding a document type
// declaration is refused: the framework's parser expands the entities declared there, which lets a
// small file grow without bound or pull in other files. So is a processing instruction after the
// leading declaration, on which the parser can loop for ever, and so is text that is not well-formed
// UTF-8 or names an attribute twice. Gives nullptr for refused or malformed text. Every "value"
// attribute comes back as the plain number it spells (0 for text that is none).
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);
