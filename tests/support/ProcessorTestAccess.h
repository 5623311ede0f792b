#pragma once

#include "PluginProcessor.h"

// What tests reach inside a processor that nothing else may.
class ProcessorTestAccess
{
public:
    static UpdateCheckState& updateState (VantiroAudioProcessor& p) { return p.updateState; }
    static SignalChain& chain (VantiroAudioProcessor& p) { return p.chain; }
};
