/*
 * Supplies fixed lists of parameter IDs and choice labels, and turns a chosen note division into a
 * time. The division is passed as a position in noteDivisionChoices, so that list and the table in
 * divisionToMs must keep the same order.
 */
#include "Params.h"

#include <cmath>

namespace Params
{
juce::StringArray getSliderParamIds()
{
    return { "trigThreshold", "trigDepth", "trigAttack", "trigHold", "trigRelease", "trigLookahead",
             "detectHP", "detectLP", "revSize", "revDecay", "revPredelay", "revDamping", "revModDepth",
             "revLowCut", "revHighCut", "revWidth", "revAir", "hallDiffusion", "hallBassMult",
             "hallCrossover", "hallEarly", "irLength", "shimmerAmount", "shimmerFeedback", "dlyTime",
             "dlyTimeR", "dlyFeedback", "dlyLowCut", "dlyHighCut", "revLevel", "dlyLevel", "eqLowFreq",
             "eqLowGain", "eqLowQ", "eqLowMidFreq", "eqLowMidGain", "eqLowMidQ", "eqHiMidFreq",
             "eqHiMidGain", "eqHiMidQ", "eqHighFreq", "eqHighGain", "eqHighQ", "mix", "wetLevel",
             "outGain" };
}

juce::StringArray getChoiceParamIds()
{
    return { "trigSource", "trigMode", "gateShape", "revEngine", "revPreDiv", "dlyDivision",
             "dlyDivisionR", "routing", "shimmerInterval", "eqLowType", "eqLowSlope", "eqHighType",
             "eqHighSlope" };
}

juce::StringArray getToggleParamIds()
{
    return { "trigOn", "revOn", "dlyOn", "shimOn", "outOn", "revPreSync", "revFreeze", "dlySync",
             "dlyPingPong", "irReverse", "eqOn", "wetSolo", "detSolo" };
}

juce::StringArray noteDivisionChoices()
{
    return { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4.", "1/8.", "1/16.", "1/4T", "1/8T", "1/16T" };
}

juce::StringArray slopeChoices()
{
    return { "12", "24", "36", "48" };
}

float divisionToMs (double bpm, int divisionIndex)
{
    // Lengths in quarter notes: a dotted division is 1.5 times the plain one, a triplet two thirds
    // of it. Index 7, "1/8.", is 0.75, which at 120 bpm gives 0.75 * 60000 / 120 = 375 ms.
    static constexpr float beats[] = { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 1.5f, 0.75f, 0.375f,
                                       2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f };
    const auto index = juce::jlimit (0, (int) std::size (beats) - 1, divisionIndex);
    // The floor also covers zero and negative tempos, so the division below is always defined and
    // the longest result is 4 * 60000 / 20 = 12000 ms.
    const auto tempo = std::isfinite (bpm) ? juce::jmax (bpm, 20.0) : 120.0;
    return (float) ((double) beats[index] * 60000.0 / tempo);
}
}
