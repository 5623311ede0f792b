/*
 * Feeds impulses and noise to the equaliser and judges it by the samples that come out. Levels are
 * read from the impulse response of a fresh instance; most other checks compare two renders with
 * no tolerance, since equal coefficients and equal state must give equal bits. An instance is
 * prepared with a rate, then given parameters, then fed blocks in place, and its filter state
 * carries over from one block to the next. The later tests are about when that state is kept,
 * cleared or left alone. The last one writes measured levels to a file.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "AllocationCounter.h"
#include "DSP/WetEQ.h"
#include "SignalMeasure.h"

#include <cmath>
#include <limits>
#include <map>

namespace
{
constexpr double rate = 48000.0;
// About 0.68 s at 48 kHz, and exactly 64 blocks of 512. Levels are measured from these samples
// alone, so ringing that outlasts them is lost: a case with a much lower corner or a higher Q may
// need a longer response.
constexpr int irLength = 32768;
constexpr int blockSize = 512;

// Both channels must have the same length: render counts its blocks on the left and uses the same
// offsets and sizes on the right.
struct Stereo
{
    std::vector<float> left, right;
};

// Filters the signal in place, the last block being shorter when the length is no multiple of 512:
// 48000 samples make 93 full blocks and one of 384. With everyBlock the parameters are applied
// before each block, the first included; without it the caller must have set them already.
void render (WetEQ& eq, Stereo& signal, const WetEQ::Params* everyBlock = nullptr)
{
    for (size_t start = 0; start < signal.left.size(); start += blockSize)
    {
        if (everyBlock != nullptr)
            eq.setParameters (*everyBlock);
        const auto n = (int) std::min<size_t> (blockSize, signal.left.size() - start);
        eq.process (signal.left.data() + start, signal.right.data() + start, n);
    }
}

// The right channel takes the next seed, so the two channels differ and a mix-up between them
// would show. A second signal that is to share no channel with this one needs a seed at least 2
// away.
Stereo noise (int length, std::uint32_t seed) { return { SignalMeasure::whiteNoise (length, 0.5f, seed), SignalMeasure::whiteNoise (length, 0.5f, seed + 1) }; }

// A new equaliser for each call, so no state from an earlier measurement gets in and two calls
// with equal parameters can be compared bit for bit.
std::vector<float> impulseResponse (const WetEQ::Params& p, double sampleRate = rate)
{
    WetEQ eq;
    eq.prepare (sampleRate);
    eq.setParameters (p);
    Stereo signal { SignalMeasure::impulse (irLength), SignalMeasure::impulse (irLength) };
    render (eq, signal);
    // Equal input must leave both channels equal to the last bit; that is why the left alone can
    // stand for both.
    EXPECT_EQ (signal.left, signal.right);
    return signal.left;
}

// The other bands keep their defaults, which are flat, so what is measured belongs to the cut. The
// slope counts steps of 12 dB/oct: 3 means 36 dB/oct.
WetEQ::Params lowCut (float hz, int slope, float q)
{
    WetEQ::Params p;
    p.lowType = WetEQ::highPass;
    p.lowFreq = hz;
    p.lowSlope = slope;
    p.lowQ = q;
    return p;
}

WetEQ::Params highCut (float hz, int slope, float q)
{
    WetEQ::Params p;
    p.highType = WetEQ::lowPass;
    p.highFreq = hz;
    p.highSlope = slope;
    p.highQ = q;
    return p;
}

// Level in dB of a digital Butterworth of 2 * stages poles, from the prewarped frequencies.
double butterworthDb (bool isHighPass, double corner, double f, int stages)
{
    // The tangents account for the way the bilinear transform bends the frequency axis. For a
    // low-pass at 4000 Hz heard at 8000 Hz the ratio is 0.5774 / 0.2679 = 2.155 rather than 2, so
    // one stage gives -13.5 dB where the analogue filter gives -12.3 dB.
    const auto ratio = std::tan (juce::MathConstants<double>::pi * f / rate) / std::tan (juce::MathConstants<double>::pi * corner / rate);
    const auto x = isHighPass ? 1.0 / ratio : ratio;
    // The squared magnitude is 1 / (1 + x^2N) with N = 2 * stages poles, hence the exponent 4 *
    // stages. At the corner x is 1 and the result is -3.01 dB for any number of stages.
    return -10.0 * std::log10 (1.0 + std::pow (x, 4.0 * stages));
}
}

// Each case names one frequency and the level expected there, taken from the definition of the
// band or from butterworthDb and not from an earlier run of the equaliser.
TEST (WetEQ, MeasuredMagnitudeMatchesTheBands)
{
    struct Case
    {
        std::string name;
        WetEQ::Params params;
        double frequency;
        double expectedDb;
    };
    std::vector<Case> cases;

    WetEQ::Params p;
    p.lowMidFreq = 1000.0f;
    p.lowMidQ = 2.0f;
    p.lowMidGain = 12.0f;
    cases.push_back ({ "low-mid peak at its centre", p, 1000.0, 12.0 });
    // Back to the defaults: a gain left over from the case before would add to the level measured
    // in this one.
    p = {};
    p.hiMidFreq = 3000.0f;
    p.hiMidQ = 0.5f;
    p.hiMidGain = -9.0f;
    cases.push_back ({ "high-mid cut at its centre", p, 3000.0, -9.0 });
    p = {};
    p.lowFreq = 200.0f;
    p.lowGain = 10.0f;
    p.lowQ = 1.5f;
    cases.push_back ({ "low shelf: half its gain at the corner", p, 200.0, 5.0 });
    cases.push_back ({ "low shelf: its gain at 0 Hz", p, 0.0, 10.0 });
    p = {};
    p.highFreq = 6000.0f;
    p.highGain = -8.0f;
    cases.push_back ({ "high shelf: half its gain at the corner", p, 6000.0, -4.0 });
    cases.push_back ({ "high shelf: its gain at half the rate", p, 24000.0, -8.0 });
    p = {};
    p.lowGain = -80.0f;
    // The -200 is a marker rather than a level to hit: anything under -150 switches the check
    // below to a one-sided one.
    cases.push_back ({ "a shelf at -60 dB or below removes its band", p, 0.0, -200.0 });

    for (int slope = 1; slope <= 4; ++slope)
    {
        const auto name = [slope] (const char* what) { return std::string (what) + ", " + std::to_string (12 * slope) + " dB/oct"; };
        // At the corner the level is Q itself in dB, whatever the slope: Q 2 gives +6.02 dB with
        // one stage and with four. The stages of a steep cut must therefore share out their Qs so
        // that the product at the corner stays Q.
        cases.push_back ({ name ("high-pass at its corner, Butterworth Q"), lowCut (200.0f, slope, 0.70711f), 200.0, 20.0 * std::log10 (0.70711) });
        cases.push_back ({ name ("high-pass at its corner, Q 2"), lowCut (200.0f, slope, 2.0f), 200.0, 20.0 * std::log10 (2.0) });
        cases.push_back ({ name ("high-pass at its corner, Q 0.3"), lowCut (200.0f, slope, 0.3f), 200.0, 20.0 * std::log10 (0.3) });
        cases.push_back ({ name ("high-pass an octave below"), lowCut (200.0f, slope, 0.70711f), 100.0, butterworthDb (true, 200.0, 100.0, slope) });
        cases.push_back ({ name ("low-pass at its corner, Q 4"), highCut (4000.0f, slope, 4.0f), 4000.0, 20.0 * std::log10 (4.0) });
        cases.push_back ({ name ("low-pass an octave above"), highCut (4000.0f, slope, 0.70711f), 8000.0, butterworthDb (false, 4000.0, 8000.0, slope) });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto measured = SignalMeasure::magnitudeDbAt (impulseResponse (c.params), c.frequency, rate);
        if (c.expectedDb < -150.0)
            EXPECT_LT (measured, -150.0);
        else
            EXPECT_NEAR (measured, c.expectedDb, 0.02 + 0.003 * std::abs (c.expectedDb)); // float coefficients near DC
    }
}

// The two mid bands take one stage each, a shelf one, and a cut as many as its slope. Slopes 0 and
// 9 are limited to 1 and 4, so the last case makes 1 + 4 + 2 = 7. A band at 0 dB still counts: the
// first case has both shelves and both peaks at their defaults and expects 4.
TEST (WetEQ, StagesPerBand)
{
    struct Case
    {
        const char* name;
        int lowType, lowSlope, highType, highSlope;
        int stages;
    };
    const Case cases[] = {
        { "both shelves", WetEQ::lowShelf, 1, WetEQ::highShelf, 1, 4 },
        { "a shelf ignores the slope", WetEQ::lowShelf, 4, WetEQ::highShelf, 3, 4 },
        { "two 48 dB/oct cuts", WetEQ::highPass, 4, WetEQ::lowPass, 4, 10 },
        { "two 12 dB/oct cuts", WetEQ::highPass, 1, WetEQ::lowPass, 1, 4 },
        { "24 dB/oct high-pass, high shelf", WetEQ::highPass, 2, WetEQ::highShelf, 1, 5 },
        { "slope 0 counts as 1, slope 9 as 4", WetEQ::highPass, 0, WetEQ::lowPass, 9, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WetEQ::Params p;
        p.lowType = c.lowType;
        p.lowSlope = c.lowSlope;
        p.highType = c.highType;
        p.highSlope = c.highSlope;
        WetEQ eq;
        eq.prepare (rate);
        eq.setParameters (p);
        EXPECT_EQ (eq.getActiveStages(), c.stages);
    }
}

TEST (WetEQ, FrequenciesAreLimitedToTheAudibleRange)
{
    const auto at441 = [] (const WetEQ::Params& p) { return impulseResponse (p, 44100.0); };
    // 0.45 * 44100 = 19845. The 30000 Hz asked for lies above half the rate, where a bilinear
    // design has no meaning. Exact equality holds only if the frequency is limited before the
    // coefficients are computed.
    EXPECT_EQ (at441 (lowCut (30000.0f, 2, 0.70711f)), at441 (lowCut (19845.0f, 2, 0.70711f))) << "0.45 of the rate";
    EXPECT_EQ (impulseResponse (lowCut (5.0f, 2, 0.70711f)), impulseResponse (lowCut (20.0f, 2, 0.70711f)));
}

TEST (WetEQ, FlatPassesTheSignalAndOffLeavesItUntouched)
{
    const auto input = noise (48000, 3);

    auto flat = input;
    WetEQ eq;
    eq.prepare (rate);
    eq.setParameters ({});
    render (eq, flat);
    // Flat bands still run their filters, so rounding is allowed for here. ASSERT stops at the
    // first bad sample instead of reporting thousands.
    for (size_t i = 0; i < input.left.size(); ++i)
    {
        ASSERT_NEAR (flat.left[i], input.left[i], 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (flat.right[i], input.right[i], 1.0e-5f) << "sample " << i;
    }

    auto off = input;
    auto p = lowCut (800.0f, 4, 3.0f);
    p.lowMidGain = 18.0f;
    // The bands are set to be plainly audible and the instance already holds state from the flat
    // render, yet the output must equal the input exactly: switched off, the equaliser may not
    // even pass the samples through a filter.
    p.enabled = false;
    eq.setParameters (p);
    render (eq, off);
    EXPECT_EQ (off.left, input.left);
    EXPECT_EQ (off.right, input.right);
}

TEST (WetEQ, RepeatedParametersLeaveTheSignalUndisturbed)
{
    auto p = lowCut (150.0f, 3, 1.2f);
    p.lowMidGain = 6.0f;
    p.highGain = -4.0f;
    const auto input = noise (24000, 5);

    WetEQ once, everyBlock;
    once.prepare (rate);
    // Gets no parameters here, because render applies them before the first block. From the second
    // block on, the same values arrive again and must neither clear the state nor change a
    // coefficient.
    everyBlock.prepare (rate);
    once.setParameters (p);
    auto a = input, b = input;
    render (once, a);
    render (everyBlock, b, &p);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// Compares renders of the same input in blocks of many lengths with one in blocks of 512. They
// agree to the bit only if the state at the end of a block is complete and any work done on
// several samples or stages at once gives the same results at the block's edges as within it.
TEST (WetEQ, HowTheBlocksAreCutChangesNothing)
{
    // Every band away from 0 dB: a flat band's state lives near zero, where the flush at each
    // block's end rightly depends on where the blocks end.
    const auto shaped = [] (WetEQ::Params p) {
        p.lowGain = 5.0f;
        p.lowMidGain = 6.0f;
        p.hiMidGain = -9.0f;
        p.highGain = 3.0f;
        return p;
    };
    auto steep = lowCut (90.0f, 4, 1.4f);
    steep.highType = WetEQ::lowPass;
    steep.highSlope = 4;
    const struct
    {
        const char* name;
        WetEQ::Params params;
        int stages;
    } settings[] = {
        { "shelves and peaks", shaped ({}), 4 },
        { "24 dB/oct high-pass and a shelf", shaped (lowCut (150.0f, 2, 0.8f)), 5 },
        { "48 dB/oct high-pass and a shelf", shaped (lowCut (60.0f, 4, 2.0f)), 7 },
        { "both cuts at 48 dB/oct", shaped (steep), 10 },
    };
    // The short lengths lie below, at and above the largest stage count, 10, so some blocks end
    // before a sample group as long as the cascade is full. 509 leaves a remainder of 149 samples
    // out of 20000, and 4096 is longer than the reference block.
    const int blockSizes[] = { 1, 2, 3, 5, 8, 9, 10, 11, 509, 4096 };

    const auto input = noise (20000, 11);
    const auto renderInBlocks = [&input] (const WetEQ::Params& p, int blockLength) {
        WetEQ eq;
        eq.prepare (rate);
        eq.setParameters (p);
        auto signal = input;
        for (size_t start = 0; start < signal.left.size(); start += (size_t) blockLength)
        {
            const auto n = (int) std::min<size_t> ((size_t) blockLength, signal.left.size() - start);
            eq.process (signal.left.data() + start, signal.right.data() + start, n);
        }
        return signal;
    };

    for (const auto& setting : settings)
    {
        WetEQ eq;
        eq.prepare (rate);
        eq.setParameters (setting.params);
        // Makes sure the setting really runs the cascade length it is listed for; otherwise the
        // comparisons could pass without covering that length.
        ASSERT_EQ (eq.getActiveStages(), setting.stages) << setting.name;

        const auto reference = renderInBlocks (setting.params, blockSize);
        for (const auto length : blockSizes)
        {
            SCOPED_TRACE (std::string (setting.name) + ", blocks of " + std::to_string (length));
            const auto cut = renderInBlocks (setting.params, length);
            EXPECT_EQ (cut.left, reference.left);
            EXPECT_EQ (cut.right, reference.right);
        }
    }
}

TEST (WetEQ, AChannelLeftOutIsUntouchedAndKeepsItsState)
{
    auto p = lowCut (120.0f, 3, 1.1f);
    p.lowMidGain = 8.0f;
    // Seeds 21 and 23, since each signal also uses the seed after its own; 21 and 22 would share a
    // channel.
    const auto first = noise (3000, 21), second = noise (3000, 23);

    // Left-only, then both: the left hears what a stereo render gives it, and the right starts
    // from silence as a fresh equaliser would.
    WetEQ halfDeaf, stereo, fresh;
    for (auto* eq : { &halfDeaf, &stereo, &fresh })
    {
        eq->prepare (rate);
        eq->setParameters (p);
    }
    auto a = first, b = first;
    halfDeaf.process (a.left.data(), nullptr, (int) a.left.size());
    stereo.process (b.left.data(), b.right.data(), (int) b.left.size());
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, first.right);

    // Now halfDeaf has a left state like that of stereo and a right state like that of fresh, so
    // its two outputs are compared with different instances.
    auto c = second, d = second, e = second;
    halfDeaf.process (c.left.data(), c.right.data(), (int) c.left.size());
    stereo.process (d.left.data(), d.right.data(), (int) d.left.size());
    fresh.process (e.left.data(), e.right.data(), (int) e.left.size());
    EXPECT_EQ (c.left, d.left);
    EXPECT_EQ (c.right, e.right);
}

TEST (WetEQ, ValuesWithinRoundingOfTheAppliedOnesRecomputeNothing)
{
    auto p = lowCut (151.3f, 3, 1.23f);
    p.lowMidFreq = 433.7f;
    p.lowMidGain = 7.3f;
    p.lowMidQ = 3.1f;
    p.hiMidFreq = 2711.0f;
    p.hiMidGain = -5.1f;
    p.hiMidQ = 1.7f;
    p.highFreq = 7919.0f;
    p.highGain = 3.3f;
    p.highQ = 0.9f;
    auto nudged = p;
    // Pointers into the copy, so the loop changes the fields in place. Each moves by a single
    // float step upwards: 151.3 by about 0.000015, and the negative gain towards zero.
    for (auto* value : { &nudged.lowFreq, &nudged.lowQ, &nudged.lowMidFreq, &nudged.lowMidGain, &nudged.lowMidQ,
                         &nudged.hiMidFreq, &nudged.hiMidGain, &nudged.hiMidQ, &nudged.highFreq, &nudged.highGain, &nudged.highQ })
        *value = std::nextafter (*value, 1.0e6f);
    // Without this the test would prove nothing: if the nudge changed no bits, the render below
    // would match even when the coefficients were computed again.
    ASSERT_NE (impulseResponse (p), impulseResponse (nudged)) << "designed anew, the nudge is audible in the last bits";

    WetEQ eq;
    eq.prepare (rate);
    eq.setParameters (p);
    Stereo signal { SignalMeasure::impulse (irLength), SignalMeasure::impulse (irLength) };
    // The nudged values arrive before each of the 64 blocks, and the result must still be the
    // response of the values applied first.
    render (eq, signal, &nudged);
    EXPECT_EQ (signal.left, impulseResponse (p));
}

TEST (WetEQ, NewStagesStartSilentWhileKeptStagesKeepTheirState)
{
    auto shelves = WetEQ::Params {};
    shelves.lowGain = 6.0f;
    auto steep = shelves;
    steep.lowType = WetEQ::highPass;
    steep.lowSlope = 4;

    // Both end the first two phases with the same four stages in the same state; only `switched`
    // has ever used stages 5 to 7, and still holds what they last heard.
    WetEQ switched, fresh;
    switched.prepare (rate);
    fresh.prepare (rate);
    // Takes the signal by value, so the same input can be given to both instances. The parameters
    // are set once, before the first block.
    auto run = [] (WetEQ& eq, const WetEQ::Params& p, Stereo signal) { eq.setParameters (p); render (eq, signal); return signal; };

    run (switched, steep, noise (4800, 1));
    run (fresh, shelves, noise (4800, 2));
    // Two seconds of silence let the four shared stages run down from their different histories to
    // the same state. If this were too short, the comparison at the end would fail for a reason
    // unrelated to stages 5 to 7.
    const Stereo quiet { std::vector<float> (96000), std::vector<float> (96000) };
    run (switched, shelves, quiet);
    run (fresh, shelves, quiet);
    // Fills the shared stages again, equally in both, so that there is state to keep at the
    // switch.
    run (switched, shelves, noise (2048, 3));
    run (fresh, shelves, noise (2048, 3));

    // The silence comes first so that the ringing of the kept stages can be heard alone; the noise
    // after it then drives the new stages too.
    Stereo then { std::vector<float> (4096), std::vector<float> (4096) };
    const auto tail = noise (2048, 4);
    std::copy (tail.left.begin(), tail.left.end(), then.left.begin() + 2048);
    std::copy (tail.right.begin(), tail.right.end(), then.right.begin() + 2048);
    const auto a = run (switched, steep, then);
    const auto b = run (fresh, steep, then);
    EXPECT_EQ (switched.getActiveStages(), 7);
    EXPECT_EQ (a.left, b.left) << "stages 5 to 7 start from zero";
    EXPECT_EQ (a.right, b.right);
    // Clearing the whole cascade at the switch would also make the two outputs equal. Sound in the
    // first 256 samples, where the input is zero, rules that out.
    EXPECT_GT (SignalMeasure::energy (a.left, 0, 256), 1.0e-6) << "the kept stages ring on into silence";
}

TEST (WetEQ, NonFiniteValuesTakeTheDefaultsAndResetRecovers)
{
    constexpr auto bad = std::numeric_limits<float>::quiet_NaN();
    WetEQ::Params p;
    p.lowMidFreq = bad;
    // The mid bands need a gain: at 0 dB a wrong frequency or Q would not be heard in the
    // response.
    p.lowMidGain = 9.0f;
    p.hiMidQ = bad;
    p.hiMidGain = -6.0f;
    p.highGain = bad;
    WetEQ::Params expected = p;
    expected.lowMidFreq = 1000.0f;
    expected.hiMidQ = 0.707f;
    expected.highGain = 0.0f;
    EXPECT_EQ (impulseResponse (p), impulseResponse (expected));

    WetEQ eq;
    eq.prepare (rate);
    eq.setParameters (expected);
    // NaN on the left and infinity on the right. In a recursive filter either stays in the state
    // for good, so clean input alone would not bring the output back.
    Stereo poisoned { std::vector<float> (1024, bad), std::vector<float> (1024, std::numeric_limits<float>::infinity()) };
    render (eq, poisoned);
    // Clears the state but must keep the parameters, since none are set again before the next
    // render. A NaN left over would fail the comparison, as it equals nothing, itself included.
    eq.resetState();
    Stereo signal { SignalMeasure::impulse (irLength), SignalMeasure::impulse (irLength) };
    render (eq, signal);
    EXPECT_EQ (signal.left, impulseResponse (expected));
    EXPECT_EQ (signal.right, impulseResponse (expected));
}

TEST (WetEQ, SteadyStateAndRetuningDoNotAllocate)
{
    WetEQ eq;
    eq.prepare (rate);
    auto signal = noise (blockSize, 9);

    // Counting begins after prepare and after the noise buffer is made, both of which may
    // allocate.
    AllocationCounter scope;
    for (int i = 0; i < 200; ++i)
    {
        // The low band changes type every three rounds, the high band every five, and the slopes
        // run through 1 to 4, so stages are added and dropped while audio runs. The corner climbs
        // from 40 to 239 Hz.
        auto p = (i / 3) % 2 == 0 ? lowCut (40.0f + (float) i, 1 + i % 4, 0.9f) : WetEQ::Params {};
        p.highType = (i / 5) % 2;
        p.highSlope = 1 + (i / 2) % 4;
        p.lowMidGain = (float) (i % 24) - 12.0f;
        eq.setParameters (p);
        eq.process (signal.left.data(), signal.right.data(), blockSize);
    }
    eq.resetState();
    EXPECT_EQ (scope.count(), 0);
}

// Writes the engine's measured response for a few settings to the file named by VANTIRO_EQ_TABLE,
// so the page's test can check that the curve it draws is the one the listener hears.
TEST (WetEQ, ResponseTableForThePage)
{
    // An ordinary run has no such variable and skips the test; the file is written only on
    // request.
    const auto path = juce::SystemStats::getEnvironmentVariable ("VANTIRO_EQ_TABLE", {});
    if (path.isEmpty())
        GTEST_SKIP() << "VANTIRO_EQ_TABLE names no file";

    using Settings = std::vector<std::pair<const char*, float>>;
    const struct
    {
        const char* name;
        double sampleRate;
        Settings settings;
        std::vector<double> points;
    } cases[] = {
        { "44.1 kHz, high shelf at 20 kHz", 44100.0, { { "eqHighFreq", 20000 }, { "eqHighGain", 6 } }, { 100, 1000, 5000, 10000, 15000, 19000, 20000 } },
        { "44.1 kHz, 48 dB/oct cuts", 44100.0, { { "eqLowType", 1 }, { "eqLowSlope", 3 }, { "eqLowFreq", 80 }, { "eqHighType", 1 }, { "eqHighSlope", 3 }, { "eqHighFreq", 12000 }, { "eqHighQ", 2 } }, { 60, 80, 160, 1000, 8000, 12000, 16000 } },
        { "22.05 kHz, low-pass at 20 kHz and peaks", 22050.0, { { "eqHighType", 1 }, { "eqHighFreq", 20000 }, { "eqLowMidGain", 6 }, { "eqLowMidQ", 2 }, { "eqHiMidGain", -4 } }, { 100, 400, 1000, 2500, 6000, 9000 } },
        { "48 kHz, shelves and peaks", 48000.0, { { "eqLowGain", -6 }, { "eqLowMidGain", 9 }, { "eqLowMidQ", 4 }, { "eqHiMidGain", -12 }, { "eqHiMidQ", 0.5f }, { "eqHighGain", 3 } }, { 50, 120, 400, 1000, 2500, 8000, 16000 } },
    };

    juce::Array<juce::var> written;
    for (const auto& c : cases)
    {
        WetEQ::Params p;
        auto* params = new juce::DynamicObject();
        // Maps the page's ids to fields of p, so it must be rebuilt with each p. Types and slopes
        // are integers and are handled below; any other id missing here makes at() throw.
        const std::map<juce::String, float*> floats { { "eqLowFreq", &p.lowFreq }, { "eqLowGain", &p.lowGain }, { "eqLowQ", &p.lowQ }, { "eqLowMidFreq", &p.lowMidFreq }, { "eqLowMidGain", &p.lowMidGain }, { "eqLowMidQ", &p.lowMidQ }, { "eqHiMidFreq", &p.hiMidFreq }, { "eqHiMidGain", &p.hiMidGain }, { "eqHiMidQ", &p.hiMidQ }, { "eqHighFreq", &p.highFreq }, { "eqHighGain", &p.highGain }, { "eqHighQ", &p.highQ } };
        for (const auto& [id, value] : c.settings)
        {
            // Only the settings listed for the case are written. A reader of the table has to fill
            // in the rest with the same defaults as WetEQ::Params.
            params->setProperty (id, value);
            const juce::String name (id);
            if (name == "eqLowType") p.lowType = (int) value;
            else if (name == "eqHighType") p.highType = (int) value;
            else if (name == "eqLowSlope") p.lowSlope = (int) value + 1; // the page sends the choice index
            else if (name == "eqHighSlope") p.highSlope = (int) value + 1;
            else *floats.at (name) = value;
        }

        const auto response = impulseResponse (p, c.sampleRate);
        juce::Array<juce::var> points;
        for (const auto f : c.points)
            points.add (juce::Array<juce::var> { f, SignalMeasure::magnitudeDbAt (response, f, c.sampleRate) });

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", c.name);
        entry->setProperty ("sampleRate", c.sampleRate);
        // The var takes a counted reference to the object, so nothing here deletes it.
        entry->setProperty ("params", juce::var (params));
        entry->setProperty ("points", points);
        written.add (juce::var (entry));
    }

    auto* table = new juce::DynamicObject();
    // Single-precision coefficients move the steepest slopes by a tenth of a decibel: invisible on the graph.
    table->setProperty ("toleranceDb", 0.15);
    table->setProperty ("cases", written);
    ASSERT_TRUE (juce::File (path).replaceWithText (juce::JSON::toString (juce::var (table))));
}
