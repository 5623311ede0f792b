#pragma once

#include "TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target runs inside, made once per run: a fresh temporary home, so nothing a
// target saves touches the user's files, and the framework initialised. The framework is never
// shut down: the run ends with exit(), after the framework's own statics may already be gone.
struct FuzzEnvironment
{
    FuzzEnvironment() { unsetenv ("XDG_CONFIG_HOME"); }

    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
};

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// A broken promise of the code under test: reported, then the run stops with this input saved.
#define VANTIRO_FUZZ_CHECK(condition)                                                           \
    do                                                                                          \
    {                                                                                           \
        if (! (condition))                                                                      \
        {                                                                                       \
            std::fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
