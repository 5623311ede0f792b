#include <gtest/gtest.h>

#include "Settings/UntrustedXml.h"

namespace
{
// Built in a stream: appending to a string one piece at a time copies it each time.
juce::String nested (size_t levels)
{
    juce::MemoryOutputStream text;
    for (size_t i = 0; i < levels; ++i)
        text << "<A>";
    for (size_t i = 0; i < levels; ++i)
        text << "</A>";
    return text.toString();
}

juce::String rootWithAttributes (int count, const char* last = "")
{
    juce::MemoryOutputStream text;
    text << "<PARAMS";
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"1\"";
    text << last << "/>";
    return text.toString();
}
}

TEST (UntrustedXml, ParsesOurFilesAndRefusesWhatTheParserMustNotSee)
{
    const struct
    {
        const char* name;
        juce::String text;
        bool parses;
    } cases[] = {
        { "a plain state", "<PARAMS a=\"1\"><PARAM id=\"mix\" value=\"50\"/></PARAMS>", true },
        { "with its declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS/>", true },
        { "an escaped '<?' in a value", "<PARAMS name=\"a&lt;?b\"/>", true },
        { "a document type declaration", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><PARAMS v=\"&a;\"/>", false },
        { "not XML", "not xml at all", false },
        { "UTF-8 text", juce::String::fromUTF8 ("<PARAMS name=\"Caf\xc3\xa9 \xe2\x82\xac\"/>"), true },
        // Found by the state and preset fuzzers: the framework's string code overran its buffer here.
        { "lead bytes without continuation", juce::String::fromUTF8 ("<?xml version=\"1.0\"?><PARAMS id\xda\xda\xda=\"1\"/>"), false },
        { "four-byte UTF-8 text", juce::String::fromUTF8 ("<PARAMS name=\"\xf0\x9f\x8e\xb5\"/>"), true },
        // Found by the preset fuzzer: the framework takes these for UTF-8, and its parser then
        // steps over the terminator.
        { "a three-byte lead before plain characters", juce::String::fromUTF8 ("<PARAMS a=\"\xe1;;\"/>"), false },
        { "a four-byte lead before plain characters", juce::String::fromUTF8 ("<?xml version=\"1.0\"?><PARAMS a=\"\xf1\xf1;\xf1\"/>"), false },
        { "an overlong form", juce::String::fromUTF8 ("<PARAMS a=\"\xe0\x80\xaf\"/>"), false },
        { "a surrogate", juce::String::fromUTF8 ("<PARAMS a=\"\xed\xa0\x80\"/>"), false },
        { "beyond U+10FFFF", juce::String::fromUTF8 ("<PARAMS a=\"\xf4\x90\x80\x80\"/>"), false },
        { "a lead byte at the end", juce::String::fromUTF8 ("<PARAMS/>\xc3"), false },
        // Found by the state fuzzer: a value tree keeps one of the two, and a save wrote back another.
        { "an attribute given twice", "<PARAMS><PARAM id=\"mix\" value=\"1\" value=\"2\"/></PARAMS>", false },
        { "an attribute given twice deep down", "<PARAMS><A><B x=\"1\" y=\"2\" x=\"3\"/></A></PARAMS>", false },
        // Found by the preset fuzzer: the framework's parser never returned from this.
        { "a processing instruction followed by text in an element", "<?"
                                                                     "?><S e=\"\"e=\"\"><?"
                                                                     "?>G",
          false },
        { "the fuzzer's whole file",
          juce::String::fromUTF8 ("<?xml version=\"1.0\" e\"UTF-8\"?>\r\n\r\n<PARAMS abPresetName=\"Init\" irName=\"mono.wav\">\r\n"
                                  "  <ding=\"<?xml vAM i\"0.0\"/>\r\n  <PARAMTF-8\"?>\r\n\r id=e=\"120e=\"0.0G"),
          false },
        // A document must end where it should: the framework's parser gives back a root whose start
        // tag was cut short, with its attributes so far and no children.
        { "a start tag cut short", "<PARAMS", false },
        { "cut after an attribute", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS uiMode=\"easy\"", false },
        { "cut inside a value", "<PARAMS uiMode=\"ea", false },
        { "cut inside a child", "<PARAMS><PARAM id=\"mix\" value=\"50\"/><PARAM id=", false },
        { "a root never closed", "<PARAMS><PARAM id=\"mix\" value=\"50\"/>", false },
        { "text after the root", "<PARAMS/>junk", false },
        { "a second root", "<PARAMS/><PARAMS/>", false },
        { "blanks and a comment after the root", "<PARAMS/>\r\n<!-- saved -->\r\n", true },
        // The framework's parser recurses per level: 30,000 levels overflow an 8 MB stack.
        { "nested as deep as allowed", "<PARAMS>" + nested (maxXmlDepth - 1) + "</PARAMS>", true },
        { "one level deeper", "<PARAMS>" + nested (maxXmlDepth) + "</PARAMS>", false },
        { "thirty thousand levels", "<PARAMS>" + nested (30000) + "</PARAMS>", false },
        { "fifty thousand attributes", rootWithAttributes (50000), true },
        { "fifty thousand attributes, the last one again", rootWithAttributes (50000, " a49999=\"2\""), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parseUntrustedXml (c.text) != nullptr, c.parses);
    }
}
