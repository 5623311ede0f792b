#include "Engine/ChainSleep.h"

#include <limits>

bool ChainSleep::isSilent (const float* samples, int numSamples) noexcept
{
    // A piece at a time, so that a loud block is told at its first loud piece.
    constexpr int piece = 128;
    for (int start = 0; start < numSamples; start += piece)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples + start, juce::jmin (piece, numSamples - start));
        if (! (range.getStart() > -silentLevel && range.getEnd() < silentLevel))
            return false;
    }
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
    return sameMovingSettings (p, settings) && (! p.dlySync || juce::exactlyEqual (bpm, tempo));
}

bool ChainSleep::sameMovingSettings (const ParameterSnapshot& a, const ParameterSnapshot& b) noexcept
{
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
