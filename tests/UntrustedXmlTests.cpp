/*
 * Runs parseUntrustedXml() over a table of documents and checks only whether each gives a non-null
 * result, not what was parsed. The refused rows include a document type declaration, plain text
 * and malformed input found by fuzzing.
 */
#include <gtest/gtest.h>

#include "UntrustedXml.h"

TEST (UntrustedXml, ParsesOurFilesAndRefusesWhatTheParserMustNotSee)
{
    const struct { const char* name; juce::String text; bool parses; } cases[] = {
        { "a plain state", "<PARAMS a=\"1\"><PARAM id=\"mix\" value=\"50\"/></PARAMS>", true },
        { "with its declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS/>", true },
        { "an escaped '<?' in a value", "<PARAMS name=\"a&lt;?b\"/>", true },
        { "a document type declaration", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><PARAMS v=\"&a;\"/>", false },
        { "not XML", "not xml at all", false },
        { "UTF-8 text", juce::String::fromUTF8 ("<PARAMS name=\"Caf\xc3\xa9 \xe2\x82\xac\"/>"), true },
        // Found by the state and preset fuzzers: the framework's string code overran its buffer here.
        { "lead bytes without continuation", juce::String::fromUTF8 ("<?xml version=\"1.0\"?><PARAMS id\xda\xda\xda=\"1\"/>"), false },
        // Found by the preset fuzzer: the framework's parser never returned from this.
        { "a processing instruction followed by text in an element", "<?" "?><S e=\"\"e=\"\"><?" "?>G", false },
        { "the fuzzer's whole file",
          juce::String::fromUTF8 ("<?xml version=\"1.0\" e\"UTF-8\"?>\r\n\r\n<PARAMS abPresetName=\"Init\" irName=\"mono.wav\">\r\n"
                                  "  <ding=\"<?xml vAM i\"0.0\"/>\r\n  <PARAMTF-8\"?>\r\n\r id=e=\"120e=\"0.0G"), false },
    };
    for (const auto& c : cases)
    {
        // Names the row in a failure message, since all rows share the one expectation below.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parseUntrustedXml (c.text) != nullptr, c.parses);
    }
}
