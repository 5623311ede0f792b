#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

// Where a network engine is in a move between two sets of line lengths and into or out of freeze,
// both over `seconds`, worked out a pass at a time. The engine keeps its lengths and gains: it asks
// whether to take new ones at once or to start a fade, and gets each sample's shares.
class PassRamps
{
public:
    static constexpr double seconds = 0.03;

    // One pass's shares, per sample.
    template <size_t maxSamples>
    struct Pass
    {
        bool active = false;
        bool fading = false;        // between two sets of line lengths
        float newShare[maxSamples]; // of the reads at the new lengths
        float frozen[maxSamples];   // 0 plays, 1 is frozen
    };

    void prepare (double sampleRate) noexcept { rampSamples = std::max (1, (int) std::lround (seconds * sampleRate)); }
    void reset() noexcept
    {
        fadeSamplesLeft = 0;
        heardSinceReset = false;
    }

    // True at the first pass after reset: the lines are silent, so new lengths and freeze apply at once.
    bool takeAtOnce (bool freeze) noexcept
    {
        if (heardSinceReset)
            return false;
        frozenAmount = freeze ? 1.0f : 0.0f;
        heardSinceReset = true;
        return true;
    }

    // A fade under way finishes before the next one starts.
    bool canStartFade() const noexcept { return fadeSamplesLeft == 0; }
    void startFade() noexcept { fadeSamplesLeft = rampSamples; }

    bool isSettled (bool freeze) const noexcept
    {
        return fadeSamplesLeft == 0 && juce::exactlyEqual (frozenAmount, freeze ? 1.0f : 0.0f);
    }

    template <size_t maxSamples>
    void fill (bool freeze, int numSamples, Pass<maxSamples>& pass) noexcept
    {
        const auto frozenTarget = freeze ? 1.0f : 0.0f;
        pass.fading = fadeSamplesLeft > 0;
        pass.active = pass.fading || ! juce::exactlyEqual (frozenAmount, frozenTarget);
        if (! pass.active)
            return;

        const auto faded = rampSamples - fadeSamplesLeft;
        const auto step = 1.0f / (float) rampSamples;
        for (int j = 0; j < numSamples; ++j)
        {
            pass.newShare[j] = pass.fading ? std::min (1.0f, (float) (faded + j + 1) * step) : 1.0f;
            frozenAmount = frozenTarget > frozenAmount ? std::min (frozenTarget, frozenAmount + step)
                                                       : std::max (frozenTarget, frozenAmount - step);
            pass.frozen[j] = frozenAmount;
        }
        fadeSamplesLeft = std::max (0, fadeSamplesLeft - numSamples);
    }

private:
    int rampSamples = 1;
    int fadeSamplesLeft = 0;
    float frozenAmount = 0.0f;
    bool heardSinceReset = false;
};
