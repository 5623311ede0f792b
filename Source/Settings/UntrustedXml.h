#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// Parses XML that came from outside (shared preset files, host state). Text holding a document type
// declaration is refused: the framework's parser expands the entities declared there, which lets a
// small file grow without bound or pull in other files. So is a processing instruction after the
// leading declaration, on which the parser can loop for ever, and so is text that is not well-formed
// UTF-8 or names an attribute twice, and so is text that is not one root element, closed, nested no
// deeper than maxXmlDepth, with nothing after it but blanks and comments. Gives nullptr for refused
// or malformed text. Every "value" attribute comes back as the plain number it spells (0 for text
// that is none).
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// Our documents nest four levels (state, slot, snapshot, parameter); the framework's recursive
// parser and the value trees made from what it gives need a stack for each level.
constexpr size_t maxXmlDepth = 64;

// Well-formed UTF-8 in the strict sense: every lead byte followed by exactly its continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF. The framework's own check looks
// only at the value of each sequence and lets a lead byte swallow plain characters, which its
// string code then walks past the end of the text; file names from the disk are bytes, not text.
bool isWellFormedUtf8 (std::string_view text);
