#include "DSP/ConvolutionReverb.h"
#include "FuzzEnvironment.h"

#include <cstring>

// Bytes of any file dropped on the page or named by a project, decoded as an impulse response by
// a prepared engine (so every load is shaped too): no crash, a failed load keeps the response
// held before, a successful one holds exactly these bytes.
namespace
{
// MemoryBlock's own comparison hands two empty blocks' null pointers to memcmp.
bool sameBytes (const juce::MemoryBlock& a, const void* data, size_t size)
{
    return a.getSize() == size && (size == 0 || std::memcmp (a.getData(), data, size) == 0);
}

bool sameIr (const ConvolutionReverb::StoredIr& a, const ConvolutionReverb::StoredIr& b)
{
    return sameBytes (a.data, b.data.getData(), b.data.getSize()) && a.name == b.name && a.path == b.path;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzEnvironment environment;
    static ConvolutionReverb engine;
    static const bool prepared = (engine.prepare (48000.0, 512), true);
    juce::ignoreUnused (prepared);

    const auto before = engine.getStoredIr();
    if (engine.loadFromMemory (data, size, "dropped.wav"))
    {
        const auto held = engine.getStoredIr();
        VANTIRO_FUZZ_CHECK (sameBytes (held.data, data, size) && held.name == "dropped.wav" && held.path.isEmpty());
        return 0;
    }

    VANTIRO_FUZZ_CHECK (sameIr (engine.getStoredIr(), before));
    return 0;
}
