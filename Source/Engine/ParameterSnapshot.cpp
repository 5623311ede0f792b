/*
 * Loads the plug-in's parameters into one plain struct per call, with no locks and no lookups by
 * name while audio runs. The constructor does the lookups once and keeps a pointer and a fallback
 * for each ID; read() then passes each pointer through readParam and turns the result into a bool,
 * an index, an enum or a float. The loads are separate and relaxed, so a snapshot taken while
 * several parameters move can mix older and newer values.
 */
#include "Engine/ParameterSnapshot.h"

#include <cmath>

namespace
{
// Every index but 1 and 2 gives the hall, negative ones included, so a choice out of range still
// names a real engine.
ReverbEngine toEngine (int index) noexcept
{
    return index == 1 ? ReverbEngine::fdn : (index == 2 ? ReverbEngine::convolution : ReverbEngine::hall);
}

// Same rule as for the engine: 0 and whatever lies outside 1 and 2 run the sections in parallel.
Routing toRouting (int index) noexcept
{
    return index == 1 ? Routing::reverbIntoDelay : (index == 2 ? Routing::delayIntoReverb : Routing::parallel);
}
}

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& state)
{
    // A continuous parameter holds exactly its declared default until something sets it; the
    // default taken back from its normalised form can be off in the last bits.
    const auto sourceFor = [&state] (const char* id) {
        // The state owns the atomic, so it has to outlive this reader. An ID it does not know
        // gives null, which readParam answers with the fallback.
        Source source { state.getRawParameterValue (id), 0.0f };
        if (auto* continuous = dynamic_cast<juce::AudioParameterFloat*> (state.getParameter (id)))
            source.fallback = continuous->get();
        return source;
    };

// The ID is both the member's name and, as #id, the string looked up, so the two cannot drift
// apart.
#define VANTIRO_FIND_PARAMETER_SOURCE(id) id = sourceFor (#id);
    VANTIRO_PARAMETER_IDS (VANTIRO_FIND_PARAMETER_SOURCE)
#undef VANTIRO_FIND_PARAMETER_SOURCE
}

float ParameterReader::readParam (const std::atomic<float>* param, float fallback) noexcept
{
    if (param == nullptr)
        return fallback;

    const auto value = param->load (std::memory_order_relaxed);
    // Tested before index() casts to int, where a NaN or an infinity would be undefined behaviour.
    return std::isfinite (value) ? value : fallback;
}

ParameterSnapshot ParameterReader::read() const noexcept
{
    // The struct's fields have no initial values: one added there must be assigned here too, or it
    // is read uninitialised.
    ParameterSnapshot s;
    s.trigOn = on (trigOn);
    s.revOn = on (revOn);
    s.dlyOn = on (dlyOn);
    s.shimOn = on (shimOn);
    s.outOn = on (outOn);
    s.trigSource = index (trigSource);
    s.trigMode = index (trigMode);
    s.gateShape = index (gateShape);
    s.trigThreshold = plain (trigThreshold);
    s.trigDepth = plain (trigDepth);
    s.trigAttack = plain (trigAttack);
    s.trigHold = plain (trigHold);
    s.trigRelease = plain (trigRelease);
    s.trigLookahead = plain (trigLookahead);
    s.detectHP = plain (detectHP);
    s.detectLP = plain (detectLP);
    s.revEngine = toEngine (index (revEngine));
    s.revSize = plain (revSize);
    s.revDecay = plain (revDecay);
    s.revPredelay = plain (revPredelay);
    s.revPreSync = on (revPreSync);
    s.revPreDiv = index (revPreDiv);
    s.revFreeze = on (revFreeze);
    s.revDamping = plain (revDamping);
    s.revModDepth = plain (revModDepth);
    s.revLowCut = plain (revLowCut);
    s.revHighCut = plain (revHighCut);
    s.revAir = plain (revAir);
    s.revWidth = plain (revWidth);
    s.irReverse = on (irReverse);
    s.irLength = plain (irLength);
    s.hallDiffusion = plain (hallDiffusion);
    s.hallBassMult = plain (hallBassMult);
    s.hallCrossover = plain (hallCrossover);
    s.hallEarly = plain (hallEarly);
    s.shimmerInterval = index (shimmerInterval);
    s.shimmerAmount = plain (shimmerAmount);
    s.shimmerFeedback = plain (shimmerFeedback);
    s.dlySync = on (dlySync);
    s.dlyDivision = index (dlyDivision);
    s.dlyPingPong = on (dlyPingPong);
    s.dlyTime = plain (dlyTime);
    s.dlyFeedback = plain (dlyFeedback);
    s.dlyLowCut = plain (dlyLowCut);
    s.dlyHighCut = plain (dlyHighCut);
    s.dlyDivisionR = index (dlyDivisionR);
    s.dlyTimeR = plain (dlyTimeR);
    s.routing = toRouting (index (routing));
    s.revLevel = plain (revLevel);
    s.dlyLevel = plain (dlyLevel);
    s.eqOn = on (eqOn);
    s.eqLowType = index (eqLowType);
    s.eqLowSlope = index (eqLowSlope);
    s.eqHighType = index (eqHighType);
    s.eqHighSlope = index (eqHighSlope);
    s.eqLowFreq = plain (eqLowFreq);
    s.eqLowGain = plain (eqLowGain);
    s.eqLowQ = plain (eqLowQ);
    s.eqLowMidFreq = plain (eqLowMidFreq);
    s.eqLowMidGain = plain (eqLowMidGain);
    s.eqLowMidQ = plain (eqLowMidQ);
    s.eqHiMidFreq = plain (eqHiMidFreq);
    s.eqHiMidGain = plain (eqHiMidGain);
    s.eqHiMidQ = plain (eqHiMidQ);
    s.eqHighFreq = plain (eqHighFreq);
    s.eqHighGain = plain (eqHighGain);
    s.eqHighQ = plain (eqHighQ);
    s.mix = plain (mix);
    s.wetLevel = plain (wetLevel);
    s.outGain = plain (outGain);
    s.wetSolo = on (wetSolo);
    s.detSolo = on (detSolo);
    return s;
}
