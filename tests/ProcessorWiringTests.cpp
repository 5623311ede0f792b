/*
 * Renders known signals through a fresh processor for each tested parameter value and checks that
 * the output changes by a clear margin. The table returned by `rows` names, per parameter, the
 * surrounding settings, the values, the stimulus and a measure that turns a rendered buffer into
 * one number. The parameterised test sends each row through `renderRow`, which gets a processor
 * from `settledProcessor`, and compares neighbouring values in table order. A second test holds
 * the table against the processor's real parameter list, so neither can grow without the other.
 * The last test works apart from the table and estimates a gain by projecting one render onto
 * another.
 */
#include <gtest/gtest.h>

#include "AudioFileBytes.h"
#include "DSP/Shimmer.h"
#include "ProcessorFixture.h"
#include "ReverbMeasure.h"
#include "SignalMeasure.h"

#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>

// Every parameter, moved through the processor's public interface, must be heard in the rendered
// audio, and the continuous ones in the direction their name promises. A parameter read from the
// wrong place, or never handed to its module, fails its row.
namespace
{
using Buffer = juce::AudioBuffer<float>;
using Settings = std::vector<std::pair<const char*, float>>;
using Set = juce::AudioChannelSet;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Rounds rather than truncates, so a product that lands just under a whole number in floating
// point does not lose a sample; 0.025 s gives 1200.
int samples (double seconds) { return (int) std::lround (seconds * rate); }

// Appends without removing duplicates. The settings are applied in list order, so the right-hand
// side wins: `reverbAlone + delayAlone` sets dlyLevel to 0 and then to 100.
Settings operator+ (Settings a, const Settings& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Every row starts here: no trigger, only the wet signal, and only the reverb in it.
const Settings reverbAlone { { "trigOn", 0 }, { "wetSolo", 1 }, { "dlyOn", 0 }, { "dlyLevel", 0 }, { "revLevel", 100 } };
// Meant to follow `reverbAlone`, whose dlyOn, dlyLevel and revLevel entries it overrides. Its
// dlyFeedback of 0 can be overridden in turn by a row that adds more settings after it.
const Settings delayAlone { { "dlyOn", 1 }, { "dlyLevel", 100 }, { "revOn", 0 }, { "revLevel", 0 }, { "dlyFeedback", 0 } };
// Turns back on the trigger that `reverbAlone` switches off.
const Settings ducking { { "trigOn", 1 }, { "trigMode", 0 } };
const Settings shimmering { { "shimmerAmount", 100 }, { "shimmerFeedback", 80 } };
// A short reverb with its own tone stage open, so the equaliser sees the whole spectrum.
const Settings broadWet { { "revLowCut", 20 }, { "revHighCut", 20000 }, { "revDecay", 0.5f } };

//==============================================================================
struct Stimulus
{
    // Its length decides how long the render is, so a stimulus has to include the silence in which
    // a tail is to be measured.
    Buffer main;
    Buffer sidechain; // no channels: the side-chain bus stays disabled
};

// The empty second buffer has no channels, which is how `renderRow` knows to leave the side-chain
// out.
Stimulus impulse (double seconds) { return { makeImpulse (2, samples (seconds)), {} }; }

// With the right input silent, sound in the right output must have crossed over from the left. The
// ping-pong rows depend on this.
Stimulus leftImpulse (double seconds)
{
    auto s = impulse (seconds);
    s.main.clear (1, 0, s.main.getNumSamples());
    return s;
}

// Keeps the first `seconds` of the signal and leaves silence up to `total`. With 0.2 and 0.4 that
// is 9600 samples of signal and 9600 of silence. The signal must hold at least the samples copied;
// the callers here generate it at the full length. The clear is needed because a new buffer's
// contents are not initialised.
Buffer burst (Buffer signal, double seconds, double total)
{
    Buffer out (signal.getNumChannels(), samples (total));
    out.clear();
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.copyFrom (c, 0, signal, c, 0, juce::jmin (samples (seconds), out.getNumSamples()));
    return out;
}

// The level matters for rows about the trigger: 0.03 is about -30 dB, which lies between the -60
// and -20 that the trigThreshold row compares.
Stimulus noise (double seconds, double total, float level = 0.5f) { return { burst (makeNoise (2, samples (total), level), seconds, total), {} }; }

Stimulus tone (float hz, double seconds, double total, float level = 0.5f)
{
    return { burst (makeSine (2, samples (total), hz, rate, level), seconds, total), {} };
}

// The main input too quiet to trigger anything, the side-chain loud.
Stimulus loudKey (double total) { return { makeNoise (2, samples (total), 0.003f), makeNoise (2, samples (total), 0.5f, 9) }; }

//==============================================================================
std::vector<float> channel (const Buffer& b, int c, double from = 0.0, double to = -1.0)
{
    // Both ends are clamped to the buffer, and the end is also held at or above the start, so a
    // window beyond the audio yields an empty vector instead of a bad pointer range. A negative
    // `to` means up to the end.
    const auto begin = juce::jlimit (0, b.getNumSamples(), samples (from));
    const auto end = to < 0.0 ? b.getNumSamples() : juce::jlimit (begin, b.getNumSamples(), samples (to));
    return { b.getReadPointer (c) + begin, b.getReadPointer (c) + end };
}

// What a row hears: one number from the output (the input is there for the mix).
using Measure = std::function<double (const Buffer& output, const Buffer& input)>;

// Sums both channels over a window in seconds. A start of 0.05 skips the first 2400 samples, so
// the onset does not mask a later change. The lambda captures by value because the measure is
// stored in the table and runs long after this call has returned.
Measure energy (double from, double to = -1.0)
{
    return [=] (const Buffer& out, const Buffer&) { return SignalMeasure::energy (channel (out, 0, from, to)) + SignalMeasure::energy (channel (out, 1, from, to)); };
}

// Like `energy`, but counts only what lies between the two frequencies, so a filter row can look
// at just the region its cutoff should affect.
Measure bandEnergy (double loHz, double hiHz, double from = 0.0, double to = -1.0)
{
    return [=] (const Buffer& out, const Buffer&) {
        return SignalMeasure::bandEnergy (channel (out, 0, from, to), loHz, hiHz, rate, true)
               + SignalMeasure::bandEnergy (channel (out, 1, from, to), loHz, hiHz, rate, true);
    };
}

Measure energyOfChannel (int c)
{
    return [=] (const Buffer& out, const Buffer&) { return SignalMeasure::energy (channel (out, c)); };
}

// Sums the squared difference between left and right, which is zero for a mono signal and grows as
// the channels diverge.
Measure sideEnergy()
{
    return [] (const Buffer& out, const Buffer&) {
        double sum = 0.0;
        for (int i = 0; i < out.getNumSamples(); ++i)
            sum += juce::square ((double) out.getSample (0, i) - out.getSample (1, i));
        return sum;
    };
}

// Seconds until the channel first reaches a hundredth of its own peak.
Measure onset (int c = 0)
{
    // The threshold follows the channel's own peak, so a change in level alone does not move the
    // result. If the first sample to reach it is number 480, the result is 0.01 s. A silent
    // channel gives 0, the same as an immediate onset.
    return [=] (const Buffer& out, const Buffer&) {
        const auto peak = out.getMagnitude (c, 0, out.getNumSamples());
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (peak > 0.0f && std::abs (out.getSample (c, i)) >= 0.01f * peak)
                return (double) i / rate;
        return 0.0;
    };
}

// Reads the left channel only and returns the decay time in the octave band around the given
// frequency.
Measure t30At (double hz)
{
    return [=] (const Buffer& out, const Buffer&) { return ReverbMeasure::octaveBandT30 (channel (out, 0), rate, hz); };
}

// The mean time of the output's energy, in seconds.
Measure energyCentroid()
{
    // Each sample's time is weighted by its energy: energy 1 at 0.1 s and 3 at 0.3 s give (0.1 +
    // 0.9) / 4 = 0.25 s. Overall gain cancels out, so only the distribution over time counts.
    // Silence gives 0 instead of a division by zero.
    return [] (const Buffer& out, const Buffer&) {
        double weighted = 0.0, total = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const auto e = juce::square ((double) out.getSample (c, i));
                weighted += e * i / rate;
                total += e;
            }
        return total > 0.0 ? weighted / total : 0.0;
    };
}

// The share of a steady tone's energy that a modulation has moved away from its frequency.
Measure spreadAround (double hz, double from, double to)
{
    // Takes 30 Hz either side of the tone as unmoved and divides the rest by it. With 4 in that
    // band and 5 in total the result is 0.25; it can exceed 1, because the divisor is the band and
    // not the total.
    return [=] (const Buffer& out, const Buffer&) {
        const auto x = channel (out, 0, from, to);
        const auto near = SignalMeasure::bandEnergy (x, hz - 30.0, hz + 30.0, rate, true);
        const auto all = SignalMeasure::bandEnergy (x, 0.0, rate / 2.0, rate, true);
        return near > 0.0 ? (all - near) / near : 0.0;
    };
}

// Energy of what the processor added to its input.
Measure changeFromInput()
{
    // Compares sample by sample at the same index, so the input must be at least as long as the
    // output and have two channels. A delay of the dry signal would count as a change too.
    return [] (const Buffer& out, const Buffer& in) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                sum += juce::square ((double) out.getSample (c, i) - in.getSample (c, i));
        return sum;
    };
}

//==============================================================================
enum class Heard
{
    // For settings whose values have no expected order, such as modes. The renders are compared
    // directly and the row's measure is not called.
    differs,
    rises,
    falls
};

// One parameter's test case. Most fields are positional in the table, so a new field belongs at
// the end with a default.
struct Row
{
    // Serves as the parameter to set, the printed value and the test's name, so it must be unique
    // and hold only characters that GoogleTest accepts in names.
    const char* id;
    Settings context;          // what the parameter needs to be heard, on top of reverbAlone
    // Neighbours are compared pairwise, so a row with fewer than two values would check nothing.
    // The order need not be ascending: the division rows list 5, 4, 3 because the lower index is
    // expected to give the later onset.
    std::vector<float> values; // plain values; rises and falls follow this order
    Heard heard;
    // A function instead of a buffer, so the table holds no audio and the signal is made only when
    // the row's test runs.
    std::function<Stimulus()> stimulus;
    // Calling an empty `std::function` throws, so a row that rises or falls must supply one.
    Measure measure {};               // not needed where the row only has to differ
    double moveAtSeconds = 0.0;       // above 0: the parameter holds its default until then
    bool withImpulseResponse = false; // the convolution engine plays a response
};

// GoogleTest finds this through the argument's type and prints the id in its messages instead of
// the raw bytes of the struct. It must stay in the same namespace as `Row`.
void PrintTo (const Row& row, std::ostream* os) { *os << row.id; }

const std::vector<Row>& rows()
{
    // Built once on first use, so the returned reference stays valid for the whole run. The
    // direction in a row describes the measured number, not the parameter. For detectHP, a 60 Hz
    // tone triggers the ducking while the detector's high-pass is at 20 Hz; at 2000 Hz the
    // detector hardly hears the tone, the reverb is no longer pushed down, and the energy rises.
    // When adding a row, choose a context and a window in which the change clears the 5 % margin
    // of the test.
    static const std::vector<Row> table {
        // Section switches and the trigger
        { "trigOn", ducking, { 0, 1 }, Heard::falls, [] { return noise (0.3, 0.3); }, energy (0.05) },
        { "revOn", {}, { 0, 1 }, Heard::rises, [] { return impulse (0.3); }, energy (0.0) },
        { "dlyOn", delayAlone, { 0, 1 }, Heard::rises, [] { return impulse (0.4); }, energy (0.0) },
        { "shimOn", shimmering, { 0, 1 }, Heard::rises, [] { return tone (300, 0.2, 0.5); }, bandEnergy (570, 630) },
        { "outOn", {}, { 0, 1 }, Heard::rises, [] { return impulse (0.3); }, energy (0.005) },
        { "trigSource", ducking, { 0, 1 }, Heard::falls, [] { return loudKey (0.3); }, energy (0.05) },
        { "trigMode", { { "trigOn", 1 } }, { 0, 1, 2 }, Heard::differs, [] { return noise (0.15, 0.4); } },
        { "gateShape", { { "trigOn", 1 }, { "trigMode", 1 }, { "trigRelease", 20 } }, { 0, 1 }, Heard::falls, [] { return noise (0.3, 0.3); }, energy (0.2) },
        { "trigThreshold", ducking, { -60, -20 }, Heard::rises, [] { return noise (0.3, 0.3, 0.03f); }, energy (0.05) },
        { "trigDepth", ducking, { 0, 50, 100 }, Heard::falls, [] { return noise (0.3, 0.3); }, energy (0.05) },
        { "trigAttack", ducking, { 1, 50, 200 }, Heard::rises, [] { return noise (0.3, 0.3); }, energy (0.0) },
        { "trigHold", ducking + Settings { { "trigRelease", 5 } }, { 0, 150 }, Heard::falls, [] { return noise (0.1, 0.3); }, energy (0.17) },
        { "trigRelease", ducking + Settings { { "trigHold", 0 } }, { 5, 500 }, Heard::falls, [] { return noise (0.1, 0.35); }, energy (0.17) },
        { "trigLookahead", { { "wetSolo", 0 }, { "mix", 0 } }, { 0, 10, 20 }, Heard::rises, [] { return impulse (0.05); }, onset() },
        { "detectHP", ducking, { 20, 2000 }, Heard::rises, [] { return tone (60, 0.3, 0.3, 0.3f); }, energy (0.05) },
        { "detectLP", ducking, { 200, 20000 }, Heard::falls, [] { return tone (8000, 0.3, 0.3, 0.3f); }, energy (0.05) },

        // The reverb
        { "revEngine", {}, { 0, 1, 2 }, Heard::differs, [] { return impulse (0.3); } },
        { "revSize", { { "hallEarly", 0 }, { "revPredelay", 0 } }, { 0, 50, 100 }, Heard::rises, [] { return impulse (0.1); }, onset() },
        { "revDecay", {}, { 0.4f, 1.2f }, Heard::rises, [] { return impulse (1.0); }, t30At (1000) },
        { "revPredelay", { { "hallEarly", 100 } }, { 0, 50, 150 }, Heard::rises, [] { return impulse (0.25); }, onset() },
        { "revPreSync", { { "hallEarly", 100 }, { "revPreDiv", 3 } }, { 0, 1 }, Heard::rises, [] { return impulse (0.35); }, onset() },
        { "revPreDiv", { { "hallEarly", 100 }, { "revPreSync", 1 } }, { 5, 4, 3 }, Heard::rises, [] { return impulse (0.35); }, onset() },
        { "revFreeze", { { "revDecay", 0.5f } }, { 0, 1 }, Heard::rises, [] { return noise (0.1, 0.7); }, energy (0.5), 0.15 },
        { "revDamping", {}, { 0, 50, 100 }, Heard::falls, [] { return impulse (0.5); }, bandEnergy (4000, 24000, 0.05) },
        { "revModDepth", {}, { 0, 100 }, Heard::rises, [] { return tone (1000, 0.6, 0.6); }, spreadAround (1000, 0.2, 0.6) },
        { "revLowCut", {}, { 20, 300, 800 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (20, 150) },
        { "revHighCut", {}, { 1000, 4000, 16000 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (5000, 24000) },
        { "revAir", {}, { 0, 50, 100 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (6000, 24000) },
        { "revWidth", {}, { 0, 100, 200 }, Heard::rises, [] { return impulse (0.3); }, sideEnergy() },
        { "irReverse", { { "revEngine", 2 } }, { 0, 1 }, Heard::rises, [] { return impulse (0.6); }, energyCentroid(), 0.0, true },
        { "irLength", { { "revEngine", 2 } }, { 10, 50, 100 }, Heard::rises, [] { return impulse (0.6); }, energyCentroid(), 0.0, true },
        { "hallDiffusion", {}, { 0, 100 }, Heard::differs, [] { return impulse (0.3); } },
        { "hallBassMult", { { "revDecay", 0.5f }, { "revLowCut", 20 } }, { 0.5f, 1, 3 }, Heard::rises, [] { return impulse (0.8); }, bandEnergy (20, 200, 0.3) },
        { "hallCrossover", { { "revDecay", 0.3f }, { "hallBassMult", 4 }, { "revLowCut", 20 } }, { 100, 1500 }, Heard::rises, [] { return impulse (0.8); }, bandEnergy (500, 1000, 0.3) },
        { "hallEarly", { { "revSize", 100 }, { "revPredelay", 0 } }, { 0, 50, 100 }, Heard::rises, [] { return impulse (0.1); }, energy (0.0, 0.025) },

        // The shimmer: a 300 Hz tone comes back an octave up
        { "shimmerInterval", shimmering, { 0, 1, 2, 3, 4 }, Heard::differs, [] { return tone (300, 0.2, 0.5); } },
        { "shimmerAmount", { { "shimmerFeedback", 80 } }, { 0, 50, 100 }, Heard::rises, [] { return tone (300, 0.2, 0.5); }, bandEnergy (570, 630) },
        { "shimmerFeedback", { { "shimmerAmount", 100 } }, { 10, 50, 90 }, Heard::rises, [] { return tone (300, 0.2, 0.5); }, bandEnergy (570, 630) },

        // The delay; without a play head the tempo is 120
        { "dlySync", delayAlone + Settings { { "dlyTime", 100 } }, { 0, 1 }, Heard::rises, [] { return impulse (0.4); }, onset() },
        { "dlyDivision", delayAlone + Settings { { "dlySync", 1 } }, { 5, 4, 3 }, Heard::rises, [] { return impulse (0.4); }, onset() },
        { "dlyPingPong", delayAlone + Settings { { "dlyFeedback", 50 } }, { 0, 1 }, Heard::rises, [] { return leftImpulse (0.7); }, energyOfChannel (1) },
        { "dlyTime", delayAlone + Settings { { "dlySync", 0 } }, { 50, 200, 600 }, Heard::rises, [] { return impulse (0.7); }, onset() },
        { "dlyFeedback", delayAlone + Settings { { "dlySync", 0 }, { "dlyTime", 100 } }, { 0, 50, 100 }, Heard::rises, [] { return impulse (0.5); }, energy (0.15) },
        { "dlyLowCut", delayAlone + Settings { { "dlySync", 0 }, { "dlyTime", 100 } }, { 20, 300, 1000 }, Heard::falls, [] { return noise (0.05, 0.3); }, bandEnergy (20, 150) },
        { "dlyHighCut", delayAlone + Settings { { "dlySync", 0 }, { "dlyTime", 100 } }, { 1000, 4000, 16000 }, Heard::rises, [] { return noise (0.05, 0.3); }, bandEnergy (6000, 24000) },
        { "dlyDivisionR", delayAlone + Settings { { "dlySync", 1 }, { "dlyPingPong", 1 }, { "dlyFeedback", 50 } }, { 5, 4, 3 }, Heard::rises, [] { return leftImpulse (0.6); }, onset (1) },
        { "dlyTimeR", delayAlone + Settings { { "dlySync", 0 }, { "dlyPingPong", 1 }, { "dlyTime", 100 }, { "dlyFeedback", 50 } }, { 50, 200, 600 }, Heard::rises, [] { return leftImpulse (0.8); }, onset (1) },

        // The sum of the sections
        { "routing", { { "dlyOn", 1 }, { "dlyLevel", 100 } }, { 0, 1, 2 }, Heard::differs, [] { return impulse (0.5); } },
        { "revLevel", {}, { 0, 50, 100 }, Heard::rises, [] { return impulse (0.3); }, energy (0.0) },
        { "dlyLevel", delayAlone, { 0, 50, 100 }, Heard::rises, [] { return impulse (0.4); }, energy (0.0) },

        // The wet equaliser, on a broad reverb of noise
        { "eqOn", broadWet + Settings { { "eqLowMidGain", 12 } }, { 0, 1 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (300, 500) },
        { "eqLowType", broadWet + Settings { { "eqLowFreq", 500 } }, { 0, 1 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (50, 200) },
        { "eqLowSlope", broadWet + Settings { { "eqLowType", 1 }, { "eqLowFreq", 500 } }, { 0, 1, 2, 3 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (100, 250) },
        { "eqHighType", broadWet + Settings { { "eqHighFreq", 2000 } }, { 0, 1 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (6000, 12000) },
        { "eqHighSlope", broadWet + Settings { { "eqHighType", 1 }, { "eqHighFreq", 2000 } }, { 0, 1, 2, 3 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (4000, 8000) },
        { "eqLowFreq", broadWet + Settings { { "eqLowGain", 12 } }, { 50, 200, 800 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (250, 350) },
        { "eqLowGain", broadWet, { -12, 0, 12 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (30, 80) },
        { "eqLowQ", broadWet + Settings { { "eqLowType", 1 }, { "eqLowSlope", 0 }, { "eqLowFreq", 500 } }, { 0.3f, 1, 4 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (450, 560) },
        { "eqLowMidFreq", broadWet + Settings { { "eqLowMidGain", 12 }, { "eqLowMidQ", 1 } }, { 200, 500, 1000 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (900, 1100) },
        { "eqLowMidGain", broadWet, { -12, 0, 12 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (350, 450) },
        { "eqLowMidQ", broadWet + Settings { { "eqLowMidGain", 12 } }, { 0.5f, 2, 8 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (750, 850) },
        { "eqHiMidFreq", broadWet + Settings { { "eqHiMidGain", 12 }, { "eqHiMidQ", 1 } }, { 1000, 2500, 4000 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (3800, 4200) },
        { "eqHiMidGain", broadWet, { -12, 0, 12 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (2300, 2700) },
        { "eqHiMidQ", broadWet + Settings { { "eqHiMidGain", 12 } }, { 0.5f, 2, 8 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (4800, 5200) },
        { "eqHighFreq", broadWet + Settings { { "eqHighGain", 12 } }, { 1000, 4000, 16000 }, Heard::falls, [] { return noise (0.2, 0.4); }, bandEnergy (2000, 3000) },
        { "eqHighGain", broadWet, { -12, 0, 12 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (10000, 16000) },
        { "eqHighQ", broadWet + Settings { { "eqHighType", 1 }, { "eqHighSlope", 0 }, { "eqHighFreq", 4000 } }, { 0.3f, 1, 4 }, Heard::rises, [] { return noise (0.2, 0.4); }, bandEnergy (3600, 4400) },

        // The output stage
        { "mix", { { "wetSolo", 0 } }, { 0, 50, 100 }, Heard::rises, [] { return impulse (0.3); }, changeFromInput() },
        { "wetLevel", {}, { -12, 0, 12 }, Heard::rises, [] { return impulse (0.3); }, energy (0.0) },
        { "outGain", {}, { -12, 0, 12 }, Heard::rises, [] { return impulse (0.3); }, energy (0.0) },
        { "wetSolo", { { "mix", 50 } }, { 0, 1 }, Heard::falls, [] { return impulse (0.1); }, energy (0.0, 0.001) },
        { "detSolo", {}, { 0, 1 }, Heard::falls, [] { return impulse (0.3); }, energy (0.025) },
    };
    return table;
}

//==============================================================================
// A decaying noise response: played forwards its energy comes early, reversed late.
juce::MemoryBlock testImpulseResponse()
{
    // The envelope falls by a factor e every 0.08 s, so after 0.4 s it is at e^-5, about 0.007.
    // The energy is therefore centred near 0.04 s, or near 0.36 s when reversed, which gives the
    // irReverse row a wide margin.
    auto ir = makeNoise (2, samples (0.4), 0.5f, 3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (c, i, ir.getSample (c, i) * std::exp (-(float) i / (float) samples (0.08)));
    // Encoded as a file because the processor loads its responses from file bytes.
    return encodeAudioFile (ir, rate);
}

// A processor with these settings after preparation, one block that hands every module its
// settings, the timer's ticks that shape the impulse response, and a second preparation: the
// render that follows starts with no glide and no fade.
std::unique_ptr<ProcessorFixture> settledProcessor (const Settings& settings, bool withImpulseResponse,
                                                    bool withSidechain, int block = blockSize)
{
    // Returned by pointer so that the caller owns the fixture and can go on rendering with the
    // same processor.
    auto f = std::make_unique<ProcessorFixture> (rate, block);
    if (withSidechain)
        f->setLayout (Set::stereo(), Set::stereo(), Set::stereo());
    // Applied in list order, so for a repeated id the last value stands.
    for (const auto& [id, value] : settings)
        f->set (id, value);
    if (withImpulseResponse)
    {
        // A fatal assertion would not compile here, since GoogleTest allows those only in
        // functions that return void. A failed load is recorded and the render goes on.
        EXPECT_TRUE (f->processor->loadIrFromMemory (testImpulseResponse(), "Test.wav"));
    }

    f->prepare();
    Buffer silence (2, block);
    silence.clear();
    f->render (silence, 2, withSidechain ? &silence : nullptr);
    // A changed shape is taken up only after it has rested: the first tick notes it and four more
    // must pass. Six ticks cover those five with one to spare.
    for (int tick = 0; tick < 6; ++tick)
        f->processor->timerCallback();
    f->prepare();
    return f;
}

// Copies the half-open range from `from` up to but not including `to`, so two parts that share a
// boundary neither overlap nor leave a gap.
Buffer part (const Buffer& b, int from, int to)
{
    Buffer out (b.getNumChannels(), to - from);
    for (int c = 0; c < b.getNumChannels(); ++c)
        out.copyFrom (c, 0, b, c, from, to - from);
    return out;
}

// Renders the stimulus with the row's parameter at one value. Each call builds its own processor,
// so no tail or smoothing state carries over from the previous value.
Buffer renderRow (const Row& row, float value, const Stimulus& stimulus)
{
    auto settings = reverbAlone + row.context;
    // Added last, so the value under test wins over an entry for the same id in the context. A row
    // that moves later leaves it out here.
    if (row.moveAtSeconds <= 0.0)
        settings.push_back ({ row.id, value });
    const auto withSidechain = stimulus.sidechain.getNumChannels() > 0;
    // A null pointer stands for no side-chain. Otherwise it points into the caller's stimulus,
    // which outlives the render.
    const auto* key = withSidechain ? &stimulus.sidechain : nullptr;
    auto f = settledProcessor (settings, row.withImpulseResponse, withSidechain);
    if (row.moveAtSeconds <= 0.0)
        return f->render (stimulus.main, 2, key);

    const auto total = stimulus.main.getNumSamples();
    // For revFreeze this is sample 7200 of 33600. The noise stopped at 0.1 s, so the freeze
    // catches a decaying tail, and the energy after 0.5 s shows whether it was held.
    const auto at = samples (row.moveAtSeconds);
    auto out = f->render (part (stimulus.main, 0, at), 2, key);
    // The same processor carries on, so the tail built up in the first part is still sounding when
    // the value changes.
    f->set (row.id, value);
    const auto rest = f->render (part (stimulus.main, at, total), 2, key);
    // The third argument keeps the samples already there; without it the first part would be lost.
    // The loop below fills the remaining `total - at` samples.
    out.setSize (2, total, true);
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, at, rest, c, 0, total - at);
    return out;
}

float largestDifference (const Buffer& a, const Buffer& b)
{
    return juce::jmax (maxAbsDifference (a, b, 0), maxAbsDifference (a, b, 1));
}

// Carries no state of its own; it only gives the parameterised test its `Row`.
class ProcessorWiring : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST (ProcessorWiringTable, HasOneRowForEveryParameter)
{
    // Counts the rows per id, so that a duplicate is noticed as well as a gap.
    std::map<juce::String, int> rowsOf;
    for (const auto& row : rows())
        ++rowsOf[row.id];

    VantiroAudioProcessor processor;
    std::set<juce::String> parameters;
    for (auto* parameter : processor.getParameters())
    {
        // Casting to a reference throws if a parameter has no id, so such a parameter cannot slip
        // past the check.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
        parameters.insert (id);
        // Looking up an id without a row inserts it with a count of 0, which fails here. The loop
        // below then meets that entry too, but its id is already among the parameters, so it is
        // not reported twice.
        EXPECT_EQ (rowsOf[id], 1) << id << " needs exactly one row";
    }
    // The opposite direction: catches a row whose id is misspelt or whose parameter has been
    // removed.
    for (const auto& [id, count] : rowsOf)
        EXPECT_TRUE (parameters.count (id) > 0) << id << " is no parameter";
}

TEST_P (ProcessorWiring, MovingTheParameterIsHeard)
{
    const auto& row = GetParam();
    // Made once and shared by all values of the row, so differences between the outputs come from
    // the parameter and not from the signal.
    const auto stimulus = row.stimulus();
    std::vector<Buffer> outputs;
    for (const auto value : row.values)
    {
        outputs.push_back (renderRow (row, value, stimulus));
        // Stops at the first bad render, because a NaN would make the comparisons below fail with
        // a misleading message.
        ASSERT_TRUE (allFinite (outputs.back())) << "at " << value;
    }

    for (size_t i = 1; i < outputs.size(); ++i)
    {
        SCOPED_TRACE ("from " + juce::String (row.values[i - 1]).toStdString() + " to "
                      + juce::String (row.values[i]).toStdString());
        if (row.heard == Heard::differs)
        {
            // The louder of the two renders sets the scale, so the required difference is a
            // thousandth of the peak, or -60 dB, at any level. Two silent renders fail, since 0 is
            // not greater than 0.
            const auto peak = juce::jmax (outputs[i - 1].getMagnitude (0, outputs[i - 1].getNumSamples()),
                                          outputs[i].getMagnitude (0, outputs[i].getNumSamples()));
            EXPECT_GT (largestDifference (outputs[i - 1], outputs[i]), 1.0e-3f * peak);
            continue;
        }

        // The input goes along for measures that compare against it, such as the one in the mix
        // row.
        const auto before = row.measure (outputs[i - 1], stimulus.main);
        const auto after = row.measure (outputs[i], stimulus.main);
        // Each step must clear the margin by itself, so a parameter that stops acting halfway
        // fails. From 2.0 a rise must exceed 2.1 and a fall must go below 1.9. The tiny constant
        // matters when the first value is silent: 5 % of nothing is nothing, and rounding residue
        // would otherwise pass as a rise. A fall from 0 always fails.
        if (row.heard == Heard::rises)
            EXPECT_GT (after, before * 1.05 + 1.0e-12) << "measured " << before << ", then " << after;
        else
            EXPECT_LT (after, before * 0.95) << "measured " << before << ", then " << after;
    }
}

// Names each instance after its parameter instead of an index, so a single one can be picked with
// a test filter.
INSTANTIATE_TEST_SUITE_P (EveryParameter, ProcessorWiring, ::testing::ValuesIn (rows()),
                          [] (const ::testing::TestParamInfo<Row>& row) { return std::string (row.param.id); });

// The shimmer's return is scaled per engine. The reverb sections are linear in their input, so the
// shimmer's first return, heard in the second block, is the engine's gain times what the same
// engine makes of the shimmer's own signal, fed to it as input instead.
TEST (ProcessorWiringTable, ShimmerReturnsAtTheEnginesInjectionGain)
{
    // The processor runs at this block size, and the input is exactly two blocks long: the first
    // feeds the shimmer and the second holds its first return. A third block would mix in later
    // returns.
    constexpr int block = 8192;
    constexpr float amount = 50.0f, feedback = 50.0f;
    const struct
    {
        int engine;
        double gain;
    } engines[] = { { 0, 3.0 }, { 1, 2.0 }, { 2, 6.0 } };

    for (const auto& [engine, expectedGain] : engines)
    {
        SCOPED_TRACE ("engine " + std::to_string (engine));
        // The engine is captured under a new name because C++17 does not let a lambda capture a
        // structured binding directly.
        const auto render = [engine = engine, feedback] (float shimmerAmount, const Buffer& input) {
            const Settings settings { { "revEngine", (float) engine }, { "revPredelay", 0 }, { "eqOn", 0 }, { "shimmerAmount", shimmerAmount }, { "shimmerFeedback", feedback } };
            // Engine 2 is the convolution, which needs an impulse response to produce sound.
            return settledProcessor (reverbAlone + settings, engine == 2, false, block)->render (input);
        };

        auto input = makeNoise (2, 2 * block, 0.5f);
        // Silences the second block, so it holds only the reverb's tail and whatever the shimmer
        // returns.
        input.clear (block, block);
        const auto withShimmer = render (amount, input);
        const auto withoutShimmer = render (0.0f, input);

        // What the shimmer made of the first block, as its next block's injection would add it at unit gain.
        Shimmer shimmer;
        shimmer.prepare (rate, block);
        shimmer.setParameters ({ amount, feedback, 0 });
        // The first block of the wet output is what the shimmer inside the processor was fed, as
        // its return is not heard until the second. This separate instance, with the same rate,
        // block size and settings, therefore makes the same signal.
        shimmer.process (withShimmer.getReadPointer (0), withShimmer.getReadPointer (1), block);
        Buffer returned (2, block);
        returned.clear();
        // Set to one so that the ratio measured at the end is the engine's gain itself.
        shimmer.shimmerInjectionGain = 1.0f;
        shimmer.addTo (returned.getWritePointer (0), returned.getWritePointer (1), block);
        // Without a real signal here the ratio below would be made of rounding noise.
        ASSERT_GT (returned.getMagnitude (0, block), 1.0e-5f);

        // The same signal as input, one sample early for the shortest pre-delay.
        auto probe = input;
        // Adds to the noise instead of replacing it. The copy covers samples `block - 1` to `2 *
        // block - 2`, so it stays inside the two blocks.
        for (int c = 0; c < 2; ++c)
            probe.addFrom (c, block - 1, returned, c, 0, block);
        const auto probed = render (0.0f, probe);

        // Projects the shimmer's contribution onto the probe's, which gives the factor g that best
        // fits shimmer = g * probe over the second block. If one is exactly three times the other,
        // the sums give 3 * energy / energy = 3.
        double shimmerDotProbe = 0.0, probeEnergy = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = block; i < 2 * block; ++i)
            {
                // Both renders contain the tail of the same noise. Subtracting the render without
                // shimmer removes it and leaves only the added part, which is valid because the
                // reverb is linear.
                const auto fromShimmer = (double) withShimmer.getSample (c, i) - withoutShimmer.getSample (c, i);
                const auto fromProbe = (double) probed.getSample (c, i) - withoutShimmer.getSample (c, i);
                shimmerDotProbe += fromShimmer * fromProbe;
                probeEnergy += fromProbe * fromProbe;
            }
        // Guards the division below.
        ASSERT_GT (probeEnergy, 0.0);
        // The tolerance is 1 % of the gain: for engine 0 the estimate must lie between 2.97 and
        // 3.03.
        EXPECT_NEAR (shimmerDotProbe / probeEnergy, expectedGain, 0.01 * expectedGain);
    }
}
