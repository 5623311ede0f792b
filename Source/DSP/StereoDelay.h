#pragma once

#include "DelayLine.h"

// Echoes for the wet path: two gliding delay lines, a band-pass on the repeats, feedback up to
// 110 % and an optional ping-pong. The output is the delayed signal only.
class StereoDelay
{
public:
    struct Params
    {
        float timeLeftMs = 375.0f;
        float feedback = 0.35f; // fraction; 1.1 is the largest loop gain
        float lowCutHz = 150.0f;
        float highCutHz = 8000.0f;
        bool pingPong = false;
        float timeRightMs = 250.0f; // used only with ping-pong
    };

    void prepare (double sampleRate);                      // sizes the lines; the only place that allocates
    void reset() noexcept;                                 // clears what it heard, keeps its settings
    void setParameters (const Params& newParams) noexcept; // once per block; cheap, never allocates
    void process (float* left, float* right, int numSamples) noexcept;

    const Params& getParameters() const noexcept { return params; }

    // Whether a delay is still gliding to its target; and the longer target in samples, the
    // longest a sound waits in the lines before it is heard again.
    bool isGliding() const noexcept;
    float getLongestDelay() const noexcept { return targetLeft > targetRight ? targetLeft : targetRight; }

private:
    float delaySamplesFor (float timeMs) const noexcept;

    double sampleRate = 44100.0;
    Params params;
    DelayLine lineLeft, lineRight;
    float targetLeft = 1000.0f, targetRight = 1000.0f;
    // The glide runs in double precision: in float its steps vanish below half a float step of the
    // delay, which at long delays leaves it stuck several samples short of the target.
    double currentLeft = 1000.0, currentRight = 1000.0;
    float highCutLeft = 0.0f, highCutRight = 0.0f;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f;
    float highCutCoefficient = 0.5f;
    float lowCutCoefficient = 0.01f;
    double glide = 1.0 / (44100.0 * 0.05);
};
