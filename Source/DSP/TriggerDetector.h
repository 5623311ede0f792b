#pragma once

// Turns the detector signal into two per-sample gain curves, one for the wet signal and one for
// the send into the wet sections: "Duck" lowers the wet while the input plays, "Gate" lets it
// through only then, "Inverse" stops feeding the wet sections while their tails still sound.
class TriggerDetector
{
public:
    enum Mode
    {
        duck = 0,
        gate = 1,
        inverse = 2
    };
    enum GateShape
    {
        follow = 0,
        trigger = 1
    };
    enum GateState
    {
        idle = 0,
        attack = 1,
        hold = 2,
        release = 3
    };

    struct Params
    {
        int mode = duck; // choice index of "trigMode"
        float thresholdDb = -30.0f;
        float depth = 1.0f; // fraction
        float attackMs = 5.0f;
        float holdMs = 80.0f;
        float releaseMs = 300.0f;
        float detectHpHz = 20.0f;
        float detectLpHz = 20000.0f;
        int gateShape = follow; // choice index of "gateShape"
    };

    void prepare (double sampleRate) noexcept;             // stores the rate, derives coefficients, resets
    void reset() noexcept;                                 // clears filters, envelope, gain and gate state
    void setParameters (const Params& newParams) noexcept; // once per block

    // effectiveDepth is the depth while the trigger is on and 0 while it is off. The band-limited
    // detector signal goes to monitor[i] for i below monitorLength.
    void process (const float* input, int numSamples, float effectiveDepth,
                  float* monitor, int monitorLength,
                  float* wetGainCurve, float* sendGainCurve) noexcept;

    float getEnvelope() const noexcept { return envelope; }
    float getGain() const noexcept { return gain; }
    int getGateState() const noexcept { return gateState; }
    const Params& getParameters() const noexcept { return params; }
    // Envelope and gain below -120 dB with no hold, one-shot or easing of the curves under way: what
    // a long silence leaves, and what further silence would change by no more than that.
    bool isAtRest() const noexcept;

private:
    double sampleRate = 44100.0;
    Params params;

    float thresholdGain = 0.0316227766f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float envelopeAttackCoefficient = 0.0f, envelopeReleaseCoefficient = 0.0f;
    float highPassCoefficient = 0.0f, lowPassCoefficient = 0.0f;
    int holdSamples = 0;

    float highPassState = 0.0f;
    float lowPassState = 0.0f;
    float filtered = 0.0f;
    float envelope = 0.0f;
    float gain = 0.0f;
    int holdCounter = 0;
    bool wasAbove = false;
    int gateState = idle;

    // A change of mode, shape or trigger switch moves the curves to their new values through the
    // gain smoothing instead of in one step; the curves' last values are where such a move starts.
    void easeCurves (float* wetGainCurve, float* sendGainCurve, int numSamples) noexcept;
    struct Mapping
    {
        int mode, gateShape;
        bool active;
        bool operator== (const Mapping& other) const noexcept
        {
            return mode == other.mode && gateShape == other.gateShape && active == other.active;
        }
    };
    Mapping lastMapping { duck, follow, false };
    bool curvesStarted = false; // false after reset: the first block sets the curves outright
    bool easing = false;
    float lastWetGain = 1.0f, lastSendGain = 1.0f;
};
