#pragma once

#include "BiquadCascade.h"

// Four-band equaliser on the wet signal: a low shelf or steep high-pass, two peaks, and a high
// shelf or steep low-pass, run as up to ten biquad stages in series on both channels.
class WetEQ
{
public:
    enum LowType
    {
        lowShelf = 0,
        highPass = 1
    };
    enum HighType
    {
        highShelf = 0,
        lowPass = 1
    };

    struct Params
    {
        int lowType = lowShelf;
        float lowFreq = 120.0f; // Hz
        float lowGain = 0.0f;   // dB
        float lowQ = 0.707f;
        int lowSlope = 2; // stages of 12 dB/oct, 1 to 4
        float lowMidFreq = 400.0f, lowMidGain = 0.0f, lowMidQ = 0.9f;
        float hiMidFreq = 2500.0f, hiMidGain = 0.0f, hiMidQ = 0.9f;
        int highType = highShelf;
        float highFreq = 8000.0f, highGain = 0.0f, highQ = 0.707f;
        int highSlope = 2;
        bool enabled = true;
    };

    static constexpr int maxStages = BiquadCascade::maxStages;

    void prepare (double sampleRate);
    void resetState() noexcept;                            // clears every filter's state
    void setParameters (const Params& newParams) noexcept; // recomputes only when a value moved
    void process (float* left, float* right, int numSamples) noexcept;

    int getActiveStages() const noexcept { return activeStages; }
    const Params& getParameters() const noexcept { return params; }

    // Butterworth Q of stage `stage` of a cut made of `stages` sections; the graph on the page
    // uses the same table.
    static float butterworthQ (int stages, int stage) noexcept;

private:
    using Stage = BiquadCascade::Design;

    void updateCoefficients() noexcept;
    int addCutStages (Stage* stages, int count, bool isHighPass, float frequency, float userQ, int slope) const noexcept;
    float prepareFrequency (float hz) const noexcept;

    double sampleRate = 44100.0;
    Params params, applied;
    bool valid = false;
    BiquadCascade cascade;
    int activeStages = 0;
};
