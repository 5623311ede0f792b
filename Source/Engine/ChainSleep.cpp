/*
 * Measures silence, counts how long it has lasted and decides whether a sleeping chain may go on
 * sleeping. The caller reports each worked block through heard, and fallAsleep stores the settings
 * and tempo that staysAsleep later compares with the current ones. Nothing here puts the chain to
 * sleep or wakes it unasked; that is up to the caller.
 */
#include "Engine/ChainSleep.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

bool ChainSleep::isSilent (const float* samples, int numSamples) noexcept
{
    // Four lanes at a time, a piece at a time, so that a loud block is told at its first loud piece.
    // "Not below" also takes a NaN for sound.
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    // The mask clears the sign bit, which gives the absolute value without a branch.
    const auto level = _mm_set1_ps (silentLevel);
    constexpr int piece = 64;
    int i = 0;
    for (; i + 4 <= numSamples;)
    {
        auto loud = _mm_setzero_ps();
        // The end is rounded down to a multiple of four: 70 samples are tested as 64, then 4, and
        // the last 2 in the plain loop below.
        for (const auto end = juce::jmin (numSamples & ~3, i + piece); i < end; i += 4)
            loud = _mm_or_ps (loud, _mm_cmpnlt_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), level));
        if (_mm_movemask_ps (loud) != 0)
            return false;
    }
    // Written as a negated "below" so that a NaN counts as sound here too.
    for (; i < numSamples; ++i)
        if (! (std::abs (samples[i]) < silentLevel))
            return false;
    return true;
}

bool ChainSleep::isSilent (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! isSilent (buffer.getReadPointer (c), numSamples))
            return false;
    return true;
}

void ChainSleep::reset() noexcept
{
    silentSamples = 0;
    asleep = false;
}

void ChainSleep::heard (bool silent, int numSamples) noexcept
{
    // Added in 64 bits and capped, as a wrapped int would turn a long silence into a negative
    // count. One block with sound starts the count again.
    silentSamples = silent ? (int) juce::jmin ((juce::int64) silentSamples + numSamples, (juce::int64) std::numeric_limits<int>::max())
                           : 0;
}

void ChainSleep::fallAsleep (const ParameterSnapshot& p, double bpm) noexcept
{
    asleep = true;
    settings = p;
    tempo = bpm;
}

bool ChainSleep::staysAsleep (const ParameterSnapshot& p, double bpm) const noexcept
{
    // The tempo matters only while the delay is synced to it; otherwise a tempo change leaves the
    // chain asleep.
    return sameMovingSettings (p, settings) && (! p.dlySync || juce::exactlyEqual (bpm, tempo));
}

bool ChainSleep::sameMovingSettings (const ParameterSnapshot& a, const ParameterSnapshot& b) noexcept
{
    // Exact comparison, so even the smallest change wakes the chain. A setting missing from this
    // list can change without waking it, so a new one that moves on by itself must be added.
    const auto same = [] (float x, float y) { return juce::exactlyEqual (x, y); };
    return a.revEngine == b.revEngine && a.revFreeze == b.revFreeze && same (a.revModDepth, b.revModDepth)
           && same (a.revSize, b.revSize) && a.trigOn == b.trigOn && a.trigMode == b.trigMode && a.gateShape == b.gateShape
           && a.shimOn == b.shimOn && same (a.shimmerAmount, b.shimmerAmount) && same (a.shimmerFeedback, b.shimmerFeedback)
           && a.dlySync == b.dlySync && a.dlyDivision == b.dlyDivision && a.dlyDivisionR == b.dlyDivisionR
           && same (a.dlyTime, b.dlyTime) && same (a.dlyTimeR, b.dlyTimeR) && a.dlyPingPong == b.dlyPingPong
           && same (a.dlyFeedback, b.dlyFeedback) && a.revOn == b.revOn && same (a.revLevel, b.revLevel)
           && a.dlyOn == b.dlyOn && same (a.dlyLevel, b.dlyLevel) && same (a.mix, b.mix)
           && same (a.wetLevel, b.wetLevel) && same (a.outGain, b.outGain) && a.outOn == b.outOn;
}
