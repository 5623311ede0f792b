#include "Settings/UntrustedXml.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <string_view>
#include <vector>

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

bool isXmlSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameEnd (char c) { return isXmlSpace (c) || c == '=' || c == '/' || c == '>' || c == '<' || c == '"' || c == '\''; }

// The framework's parser recurses once per nesting level, and so do the value trees made from what
// it gives: deep nesting overflows a host's thread stack. It also gives back a document cut short
// inside the root's start tag as if it were whole. So the bytes are read once, without recursion,
// before it runs: the document must be one root element, closed, with no more than maxDepth levels
// and nothing but blanks and comments around it.
bool isOneClosedElementWithinDepth (std::string_view text)
{
    size_t pos = 0, depth = 0;
    bool rootSeen = false, rootClosed = false;

    const auto skipTo = [&text, &pos] (std::string_view end) {
        const auto found = text.find (end, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + end.size();
        return true;
    };

    while (pos < text.size())
    {
        const auto c = text[pos];
        if (isXmlSpace (c))
        {
            ++pos;
            continue;
        }

        const auto rest = text.substr (pos);
        if (rest.substr (0, 4) == "<!--")
        {
            pos += 4;
            if (! skipTo ("-->"))
                return false;
            continue;
        }

        if (rest.substr (0, 2) == "<?")
        {
            // The leading declaration: any other processing instruction is refused before this runs.
            if (rootSeen || ! skipTo ("?>"))
                return false;
            continue;
        }

        if (rootClosed)
            return false; // anything but blanks and comments after the root

        if (c != '<')
        {
            if (depth == 0)
                return false; // text outside the root
            pos = text.find ('<', pos);
            if (pos == std::string_view::npos)
                return false;
            continue;
        }

        if (rest.substr (0, 9) == "<![CDATA[")
        {
            if (depth == 0 || ! skipTo ("]]>"))
                return false;
            continue;
        }

        if (rest.substr (0, 2) == "</")
        {
            if (depth == 0 || ! skipTo (">"))
                return false;
            rootClosed = --depth == 0;
            continue;
        }

        if (rest.size() < 2 || isNameEnd (rest[1]) || rest[1] == '!' || rest[1] == '?' || (rootSeen && depth == 0))
            return false;

        // A start tag: its name, then quoted attributes, then "/>" or ">".
        rootSeen = true;
        pos += 1;
        while (pos < text.size() && ! isNameEnd (text[pos]))
            ++pos;

        for (;;)
        {
            while (pos < text.size() && isXmlSpace (text[pos]))
                ++pos;
            if (pos >= text.size())
                return false;

            if (text.substr (pos, 2) == "/>")
            {
                pos += 2;
                rootClosed = depth == 0;
                break;
            }
            if (text[pos] == '>')
            {
                ++pos;
                if (++depth > maxXmlDepth)
                    return false;
                break;
            }

            const auto nameStart = pos;
            while (pos < text.size() && ! isNameEnd (text[pos]))
                ++pos;
            if (pos == nameStart)
                return false;
            while (pos < text.size() && isXmlSpace (text[pos]))
                ++pos;
            if (pos >= text.size() || text[pos] != '=')
                return false;
            ++pos;
            while (pos < text.size() && isXmlSpace (text[pos]))
                ++pos;
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return false;
            const auto quote = text[pos++];
            pos = text.find (quote, pos);
            if (pos == std::string_view::npos)
                return false;
            ++pos;
        }
    }
    return rootClosed;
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
// both, and a value tree made from it holds a property that no save writes back the same way. The
// element's attributes are walked once, in a copy that can be indexed: looking each up by its
// index walks the element's list from its start.
bool namesAnAttributeTwice (const juce::XmlElement& element)
{
    juce::NamedValueSet attributes;
    attributes.setFromXmlAttributes (element);

    // Names are pooled identifiers: the same text is the same pointer.
    std::unordered_set<const void*> names;
    names.reserve ((size_t) attributes.size());
    for (int i = 0; i < attributes.size(); ++i)
        if (! names.insert (attributes.getName (i).getCharPointer().getAddress()).second)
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
                                                           : lead >= 0xf0 && lead <= 0xf4   ? 4
                                                                                            : 0;
        if (length == 0 || text.size() - i < (size_t) length)
            return false;

        // The second byte's range is narrower after the leads that could start an overlong form,
        // a surrogate or a code point above U+10FFFF.
        const auto second = (unsigned char) text[i + 1];
        const auto low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90
                                                            : 0x80;
        const auto high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f
                                                             : 0xbf;
        if (second < low || second > high)
            return false;

        for (int k = 2; k < length; ++k)
            if (! isContinuation ((unsigned char) text[i + (size_t) k]))
                return false;

        i += (size_t) length;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    // The framework's string operations overrun their buffers on malformed UTF-8 (a lead byte
    // without its continuation bytes): check the bytes before any of them runs.
    const std::string_view bytes (text.toRawUTF8());
    if (! isWellFormedUtf8 (bytes)
        || hasProcessingInstructionAfterTheDeclaration (bytes) || text.containsIgnoreCase ("<!DOCTYPE")
        || ! isOneClosedElementWithinDepth (bytes))
        return nullptr;

    // Parsing from a string leaves the parser no file to resolve other files against.
    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return nullptr;

    bool wellFormed = true;
    forEachElement (*xml, [&wellFormed] (juce::XmlElement& element) {
        wellFormed = wellFormed && ! namesAnAttributeTwice (element);
        rewriteValues (element);
    });
    return wellFormed ? std::move (xml) : nullptr;
}
