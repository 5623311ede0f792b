#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 72 host parameters, in host index order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Every parameter ID in host index order; X (id) is expanded once per parameter.
// clang-format off
#define VANTIRO_PARAMETER_IDS(X) \
    X (trigOn) X (revOn) X (dlyOn) X (shimOn) X (outOn) X (trigSource) X (trigMode) X (gateShape) \
    X (trigThreshold) X (trigDepth) X (trigAttack) X (trigHold) X (trigRelease) X (trigLookahead) \
    X (detectHP) X (detectLP) X (revEngine) X (revSize) X (revDecay) X (revPredelay) X (revPreSync) \
    X (revPreDiv) X (revFreeze) X (revDamping) X (revModDepth) X (revLowCut) X (revHighCut) X (revAir) \
    X (revWidth) X (irReverse) X (irLength) X (hallDiffusion) X (hallBassMult) X (hallCrossover) \
    X (hallEarly) X (shimmerInterval) X (shimmerAmount) X (shimmerFeedback) X (dlySync) X (dlyDivision) \
    X (dlyPingPong) X (dlyTime) X (dlyFeedback) X (dlyLowCut) X (dlyHighCut) X (dlyDivisionR) \
    X (dlyTimeR) X (routing) X (revLevel) X (dlyLevel) X (eqOn) X (eqLowType) X (eqLowSlope) \
    X (eqHighType) X (eqHighSlope) X (eqLowFreq) X (eqLowGain) X (eqLowQ) X (eqLowMidFreq) \
    X (eqLowMidGain) X (eqLowMidQ) X (eqHiMidFreq) X (eqHiMidGain) X (eqHiMidQ) X (eqHighFreq) \
    X (eqHighGain) X (eqHighQ) X (mix) X (wetLevel) X (outGain) X (wetSolo) X (detSolo)
// clang-format on
