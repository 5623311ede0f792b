#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Engine/ParameterSnapshot.h"

// When the chain may skip its work: it counts how long what it hears and every tail it makes have
// stayed below -120 dBFS, and keeps the settings it fell asleep with. A change of one that moves
// on by itself while the chain runs (a level's ramp, the delay's glide, the FDN's modulation depth,
// the engine, a size or freeze fade, a loop's gain, the trigger's curves) wakes it, so that it never
// skips what would have moved.
class ChainSleep
{
public:
    // -120 dBFS: below it a block counts as silent.
    static constexpr float silentLevel = 1.0e-6f;

    static bool isSilent (const float* samples, int numSamples) noexcept;
    static bool isSilent (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    void reset() noexcept;

    // After each block the chain worked through: whether all of it, in and out, was silent.
    void heard (bool silent, int numSamples) noexcept;
    // How many samples in a row have been silent, up to a limit no ring outlasts.
    int getSilentSamples() const noexcept { return silentSamples; }

    bool isAsleep() const noexcept { return asleep; }
    void fallAsleep (const ParameterSnapshot& p, double bpm) noexcept;
    // Asleep: whether these settings keep it so (none of those that move on by themselves changed).
    bool staysAsleep (const ParameterSnapshot& p, double bpm) const noexcept;
    void wake() noexcept { asleep = false; }

private:
    static bool sameMovingSettings (const ParameterSnapshot& a, const ParameterSnapshot& b) noexcept;

    int silentSamples = 0;
    bool asleep = false;
    ParameterSnapshot settings {};
    double tempo = 120.0;
};
