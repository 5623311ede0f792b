#pragma once

#include "DelayLine.h"

// Pitch shift by two taps sweeping through a delay window half a window apart, crossfaded so that
// each tap is silent where its delay jumps back.
class PitchShifterVoice
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;
    void setSemitones (float semitones) noexcept;
    float processSample (float x) noexcept;

private:
    DelayLine line;
    double sampleRate = 44100.0;
    float windowLength = 2048.0f;
    float baseDelay = 64.0f;
    float phase = 0.0f;
    float increment = 0.0f;
};
