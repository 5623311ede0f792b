#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Settings/ParameterLayout.h"

enum class ReverbEngine
{
    hall,
    fdn,
    convolution
};
enum class Routing
{
    parallel,
    reverbIntoDelay,
    delayIntoReverb
};

// Every parameter's plain value at one moment, each under its parameter's ID. A switch is on above
// 0.5 and a choice is its index truncated toward zero.
struct ParameterSnapshot
{
    bool trigOn, revOn, dlyOn, shimOn, outOn;
    int trigSource, trigMode, gateShape;
    float trigThreshold, trigDepth, trigAttack, trigHold, trigRelease, trigLookahead, detectHP, detectLP;
    ReverbEngine revEngine;
    float revSize, revDecay, revPredelay;
    bool revPreSync;
    int revPreDiv;
    bool revFreeze;
    float revDamping, revModDepth, revLowCut, revHighCut, revAir, revWidth;
    bool irReverse;
    float irLength, hallDiffusion, hallBassMult, hallCrossover, hallEarly;
    int shimmerInterval;
    float shimmerAmount, shimmerFeedback;
    bool dlySync;
    int dlyDivision;
    bool dlyPingPong;
    float dlyTime, dlyFeedback, dlyLowCut, dlyHighCut;
    int dlyDivisionR;
    float dlyTimeR;
    Routing routing;
    float revLevel, dlyLevel;
    bool eqOn;
    int eqLowType, eqLowSlope, eqHighType, eqHighSlope;
    float eqLowFreq, eqLowGain, eqLowQ, eqLowMidFreq, eqLowMidGain, eqLowMidQ, eqHiMidFreq, eqHiMidGain, eqHiMidQ;
    float eqHighFreq, eqHighGain, eqHighQ, mix, wetLevel, outGain;
    bool wetSolo, detSolo;
};

// The one place that reads the parameters: lock-free loads through the state's raw values, safe on
// the audio thread. A missing parameter or a value that is not finite reads as its fallback: the
// layout's default for a continuous parameter; off for a switch and the first entry for a choice,
// whatever their defaults, so an unreadable switch never turns a section on.
class ParameterReader
{
public:
    // Takes the defaults as they stand at construction, before anything moves a parameter.
    explicit ParameterReader (juce::AudioProcessorValueTreeState& state);

    ParameterSnapshot read() const noexcept;

    // A plain value, or the fallback when the pointer is missing or the value not finite.
    static float readParam (const std::atomic<float>* param, float fallback) noexcept;

private:
    struct Source
    {
        const std::atomic<float>* value = nullptr;
        float fallback = 0.0f;
    };

    static float plain (const Source& source) noexcept { return readParam (source.value, source.fallback); }
    static bool on (const Source& source) noexcept { return plain (source) > 0.5f; }
    static int index (const Source& source) noexcept { return (int) plain (source); }

#define VANTIRO_DECLARE_PARAMETER_SOURCE(id) Source id;
    VANTIRO_PARAMETER_IDS (VANTIRO_DECLARE_PARAMETER_SOURCE)
#undef VANTIRO_DECLARE_PARAMETER_SOURCE
};
