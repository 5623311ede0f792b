#include "FuzzEnvironment.h"
#include "Settings/StateBlock.h"

// The "irData" text of a project on its own: a count prefix, a "." and the framework's base-64
// alphabet. No crash, nothing allocated beyond the embedding limit, and what decodes is exactly
// what its own encoding decodes to.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzEnvironment environment;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) juce::jmin (size, (size_t) 1 << 24));
    juce::MemoryBlock bytes;
    if (! StateBlock::decodeIrData (text, bytes))
        return 0;

    VANTIRO_FUZZ_CHECK (bytes.getSize() >= 1 && bytes.getSize() <= StateBlock::maxEmbeddedIrBytes);
    VANTIRO_FUZZ_CHECK (bytes.getSize() == (size_t) text.upToFirstOccurrenceOf (".", false, false).getLargeIntValue());

    juce::MemoryBlock again;
    VANTIRO_FUZZ_CHECK (StateBlock::decodeIrData (StateBlock::encodeIrData (bytes), again));
    VANTIRO_FUZZ_CHECK (again == bytes);
    return 0;
}
