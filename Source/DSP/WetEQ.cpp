/*
 * Turns equaliser settings into biquad coefficients and runs them over the stereo wet signal in
 * place. Settings arrive through setParameters, which replaces non-finite numbers and calls
 * updateCoefficients only when a value that shapes a filter has changed. That lays the bands out
 * in series, low to high, and loads them into the cascade that process runs. The sample rate
 * enters every design, so prepare has to come before audio at a new rate.
 */
#include "WetEQ.h"

#include "DelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
// What a band reads for a value that is not a number.
constexpr float fallbackFrequency = 1000.0f;
constexpr float fallbackQ = 0.707f;
constexpr float fallbackGainDb = 0.0f;

float prepareQ (float q) noexcept { return juce::jlimit (0.05f, 40.0f, finiteOr (q, fallbackQ)); }

// Decibels to amplitude: 6 dB gives about 1.995, and -60 dB or less gives exactly 0.
float gainFactor (float dB) noexcept
{
    const auto db = finiteOr (dB, fallbackGainDb);
    return db > -60.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Compares each value that enters a coefficient. The enabled switch is left out, so toggling it
// costs no redesign.
bool sameShape (const WetEQ::Params& a, const WetEQ::Params& b) noexcept
{
    using juce::approximatelyEqual;
    return a.lowType == b.lowType && approximatelyEqual (a.lowFreq, b.lowFreq) && approximatelyEqual (a.lowGain, b.lowGain)
           && approximatelyEqual (a.lowQ, b.lowQ) && a.lowSlope == b.lowSlope
           && approximatelyEqual (a.lowMidFreq, b.lowMidFreq) && approximatelyEqual (a.lowMidGain, b.lowMidGain)
           && approximatelyEqual (a.lowMidQ, b.lowMidQ)
           && approximatelyEqual (a.hiMidFreq, b.hiMidFreq) && approximatelyEqual (a.hiMidGain, b.hiMidGain)
           && approximatelyEqual (a.hiMidQ, b.hiMidQ)
           && a.highType == b.highType && approximatelyEqual (a.highFreq, b.highFreq)
           && approximatelyEqual (a.highGain, b.highGain) && approximatelyEqual (a.highQ, b.highQ)
           && a.highSlope == b.highSlope;
}
}

float WetEQ::butterworthQ (int stages, int stage) noexcept
{
    // Row is the number of stages less one, column the stage: (2, 1) reads 1.30656. Entries not
    // listed are 0, so a stage index must stay below the number of stages.
    static constexpr float table[4][4] = { { 0.70711f },
                                           { 0.5412f, 1.30656f },
                                           { 0.51764f, 0.70711f, 1.93185f },
                                           { 0.5098f, 0.60134f, 0.89998f, 2.56292f } };
    return table[juce::jlimit (1, 4, stages) - 1][juce::jlimit (0, 3, stage)];
}

void WetEQ::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    valid = false;
    // With no stage counted as running, the update below clears each one it sets.
    activeStages = 0;
    updateCoefficients();
    resetState();
}

void WetEQ::resetState() noexcept
{
    cascade.reset();
}

void WetEQ::setParameters (const Params& newParams) noexcept
{
    params = newParams;
    // Replaced before the comparison below: NaN equals nothing, not even itself, and would force a
    // redesign on every call.
    for (auto* frequency : { &params.lowFreq, &params.lowMidFreq, &params.hiMidFreq, &params.highFreq })
        *frequency = finiteOr (*frequency, fallbackFrequency);
    for (auto* q : { &params.lowQ, &params.lowMidQ, &params.hiMidQ, &params.highQ })
        *q = finiteOr (*q, fallbackQ);
    for (auto* gain : { &params.lowGain, &params.lowMidGain, &params.hiMidGain, &params.highGain })
        *gain = finiteOr (*gain, fallbackGainDb);

    if (! valid || ! sameShape (params, applied))
        updateCoefficients();
}

float WetEQ::prepareFrequency (float hz) const noexcept
{
    // The upper limit, 21600 Hz at 48 kHz, keeps the tangent in addCutStages well short of its
    // pole at half the sample rate.
    return juce::jlimit (20.0f, (float) (0.45 * sampleRate), finiteOr (hz, fallbackFrequency));
}

int WetEQ::addCutStages (Stage* stages, int count, bool isHighPass, float frequency, float userQ, int slope) const noexcept
{
    const auto n = juce::jlimit (1, 4, slope);
    // The tangent offsets the frequency warping of the bilinear transform, so the corner lands on
    // the requested frequency.
    const auto k = std::tan (juce::MathConstants<float>::pi * prepareFrequency (frequency) / (float) sampleRate);

    for (int i = 0; i < n; ++i)
    {
        auto q = butterworthQ (n, i);
        // Only the last stage, the one with the highest Q, takes the user's value, relative to
        // 0.70711. With two stages and a user Q of 1.41421 it becomes 1.30656 * 2 = 2.61312; at
        // 0.70711 the cut stays Butterworth.
        if (i == n - 1)
            q = q * prepareQ (userQ) / 0.70711f; // the user Q shapes the corner
        q = juce::jlimit (0.05f, 40.0f, q);

        if (isHighPass)
        {
            const auto norm = 1.0f / (1.0f + k / q + k * k);
            // Order is b0, b1, b2, a0, a1, a2, already divided through so that a0 is 1.
            stages[count++] = { norm, -2.0f * norm, norm, 1.0f, 2.0f * norm * (k * k - 1.0f), norm * (1.0f - k / q + k * k) };
        }
        else
        {
            const auto m = 1.0f / k;
            const auto norm = 1.0f / (1.0f + m / q + m * m);
            stages[count++] = { norm, 2.0f * norm, norm, 1.0f, 2.0f * norm * (1.0f - m * m), norm * (1.0f - m / q + m * m) };
        }
    }
    return count;
}

void WetEQ::updateCoefficients() noexcept
{
    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;
    // The fullest layout is two four-stage cuts and two peaks, ten stages.
    Stage designs[maxStages];
    int count = 0;

    if (params.lowType == highPass)
        count = addCutStages (designs, count, true, params.lowFreq, params.lowQ, params.lowSlope);
    else
        designs[count++] = Maker::makeLowShelf (sampleRate, prepareFrequency (params.lowFreq), prepareQ (params.lowQ), gainFactor (params.lowGain));

    designs[count++] = Maker::makePeakFilter (sampleRate, prepareFrequency (params.lowMidFreq), prepareQ (params.lowMidQ), gainFactor (params.lowMidGain));
    designs[count++] = Maker::makePeakFilter (sampleRate, prepareFrequency (params.hiMidFreq), prepareQ (params.hiMidQ), gainFactor (params.hiMidGain));

    if (params.highType == lowPass)
        count = addCutStages (designs, count, false, params.highFreq, params.highQ, params.highSlope);
    else
        designs[count++] = Maker::makeHighShelf (sampleRate, prepareFrequency (params.highFreq), prepareQ (params.highQ), gainFactor (params.highGain));

    for (int i = 0; i < count; ++i)
    {
        cascade.setStage (i, designs[i]);
        // A stage joining the chain may hold state from earlier use, so it starts clean; those
        // already running keep theirs, which avoids a break in the sound. Going from 4 stages to 5
        // clears index 4 alone.
        if (i >= activeStages)
            cascade.resetStage (i);
    }
    cascade.setNumStages (count);

    activeStages = count;
    applied = params;
    valid = true;
}

void WetEQ::process (float* left, float* right, int numSamples) noexcept
{
    if (! params.enabled || numSamples < 1)
        return;

    cascade.process (left, right, numSamples);
    cascade.snapToZero(); // keeps denormals out of the recursion
    // A non-finite value in the recursion would feed back into every later sample, so the filter
    // state is dropped along with the block.
    if (silenceIfNotFinite (left, right, numSamples))
        cascade.reset();
}
