#include <gtest/gtest.h>

#include "UntrustedXml.h"

// Found by the preset fuzzer: 155 bytes of a mangled preset file (the text stops at NUL bytes
// inside an unfinished tag) on which the framework's XML parser never returns. The same parser
// reads the state block, so a project could hang its host the same way. Not mended yet: the
// loop is inside the framework's parser. Run it with --gtest_also_run_disabled_tests.
TEST (UntrustedXml, DISABLED_MangledPresetTextEndsTheParse)
{
    static const char bytes[] = "<?xml version=\"1.0\" e\"UTF-8\"?>\r\n\r\n<PARAMS abPresetName=\"Init\" irName=\"mono.wav\">\r\n"
                                "  <ding=\"<?xml vAM i\"0.0\"/>\r\n  <PARAMTF-8\"?>\r\n\r id=e=\"120e=\"0.0G\0\0\0\0\0\0\0AR";
    EXPECT_EQ (parseUntrustedXml (juce::String::fromUTF8 (bytes, (int) sizeof (bytes) - 1)), nullptr);
}
