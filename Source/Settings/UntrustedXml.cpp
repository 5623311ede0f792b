#include "Settings/UntrustedXml.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

namespace
{
// Well-formed UTF-8 in the strict sense: every lead byte followed by exactly its continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF. The framework's own check
// looks only at the value of each sequence and lets a lead byte swallow plain characters, which
// its string code then walks past the end of the text.
bool isWellFormedUtf8 (std::string_view text)
{
    const auto isContinuation = [] (unsigned char c) { return (c & 0xc0) == 0x80; };

    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const auto length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || text.size() - i < (size_t) length)
            return false;

        // The second byte's range is narrower after the leads that could start an overlong form,
        // a surrogate or a code point above U+10FFFF.
        const auto second = (unsigned char) text[i + 1];
        const auto low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const auto high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
        if (second < low || second > high)
            return false;

        for (int k = 2; k < length; ++k)
            if (! isContinuation ((unsigned char) text[i + (size_t) k]))
                return false;

        i += (size_t) length;
    }
    return true;
}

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


template <typename Visit>
void forEachElement (juce::XmlElement& root, Visit&& visit)
{
    std::vector<juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();
        visit (*element);
        for (auto* child : element->getChildIterator())
            pending.push_back (child);
    }
}

// An element that names one attribute twice is not well-formed XML. The framework's parser keeps
// both, and a value tree made from it holds a property that no save writes back the same way.
bool namesAnAttributeTwice (const juce::XmlElement& element)
{
    std::set<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;
    return false;
}

// Reads a number as the framework does (leading blanks and sign, digits, fraction, exponent; 0 for
// anything else, trailing text ignored), except that an exponent too large for a double gives the
// largest double of that sign and one too small gives 0.
double readNumber (std::string_view text)
{
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start == std::string_view::npos)
        return 0.0;
    text.remove_prefix (start);
    if (text.front() == '+')
        text.remove_prefix (1);

    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
    {
        const auto parsed = text.substr (0, (size_t) (end - text.data()));
        const auto exponent = parsed.find_first_of ("eE");
        if (exponent != std::string_view::npos && exponent + 1 < parsed.size() && parsed[exponent + 1] == '-')
            return 0.0;
        return text.front() == '-' ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
    }
    // The framework reads no "inf" or "nan".
    return error == std::errc() && std::isfinite (value) ? value : 0.0;
}

// The framework's number reader overflows a signed integer on a long exponent. "value" attributes
// are the numbers our files carry: each is read here and written back as the framework writes a
// double, which its reader takes safely.
void rewriteValues (juce::XmlElement& element)
{
    if (element.hasAttribute ("value"))
        element.setAttribute ("value", readNumber (element.getStringAttribute ("value").toRawUTF8()));
}
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    // The framework's string operations overrun their buffers on malformed UTF-8 (a lead byte
    // without its continuation bytes): check the bytes before any of them runs.
    const std::string_view bytes (text.toRawUTF8());
    if (! isWellFormedUtf8 (bytes)
        || hasProcessingInstructionAfterTheDeclaration (bytes) || text.containsIgnoreCase ("<!DOCTYPE"))
        return nullptr;

    // Parsing from a string leaves the parser no file to resolve other files against.
    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return nullptr;

    bool wellFormed = true;
    forEachElement (*xml, [&wellFormed] (juce::XmlElement& element)
    {
        wellFormed = wellFormed && ! namesAnAttributeTwice (element);
        rewriteValues (element);
    });
    return wellFormed ? std::move (xml) : nullptr;
}
