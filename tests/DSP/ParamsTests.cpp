/*
 * Pins the processor's parameter layout against a table written out by hand, then checks what
 * depends on it: the id lists, the modules' default settings, the conversion of note divisions to
 * milliseconds, and the facts and bus layouts a host asks for. The table is the reference for the
 * first tests; later ones read a freshly built processor, whose parameters have not moved from
 * their defaults. One test writes the layout out as JSON when an environment variable names a
 * file, and is skipped otherwise. No test here prepares the processor or plays audio through it.
 */
#include <gtest/gtest.h>

#include "DSP/FdnReverb.h"
#include "DSP/HallReverb.h"
#include "DSP/Params.h"
#include "DSP/Shimmer.h"
#include "DSP/StereoDelay.h"
#include "DSP/TriggerDetector.h"
#include "DSP/WetEQ.h"
#include "Settings/ParameterLayout.h"
#include "PluginProcessor.h"

#include <set>

namespace
{
// Decides which JUCE class a parameter must turn out to be: AudioParameterBool for toggle,
// AudioParameterChoice for choice, AudioParameterFloat for number.
enum class Kind
{
    toggle,
    choice,
    number
};

// One expected parameter. Minimum, maximum and skew are compared for number rows only, and the
// texts for choice rows only; id, name, label and default count for every kind.
struct ParamRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, skew, defaultValue; // a choice's default is its index
    const char* label;
    std::vector<juce::String> choices;
};

// The order carries the meaning: a choice is known by its index, and Params::divisionToMs takes
// the same index, so 3 is 1/8, 6 is 1/4. and 11 is 1/16T. This list and slopes must stay above
// expectedLayout, which copies them while the statics of this file are initialised from top to
// bottom.
const std::vector<juce::String> divisions { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4.", "1/8.",
                                            "1/16.", "1/4T", "1/8T", "1/16T" };
const std::vector<juce::String> slopes { "12", "24", "36", "48" };

// These helpers fill ParamRow by position, so a field added in the middle of the struct needs a
// value at the same place in each of them.
ParamRow toggle (const char* id, const char* name, bool on) { return { id, name, Kind::toggle, 0, 1, 1, on ? 1.0f : 0.0f, "", {} }; }
ParamRow choice (const char* id, const char* name, std::vector<juce::String> texts, int index) { return { id, name, Kind::choice, 0, 0, 1, (float) index, "", std::move (texts) }; }
ParamRow number (const char* id, const char* name, float lo, float hi, float skew, float def, const char* label) { return { id, name, Kind::number, lo, hi, skew, def, label, {} }; }

// A row's position is the parameter's index in the processor, so inserting or moving a row shifts
// the index expected of those after it. Number rows read lowest, highest, skew, default. A skew
// below 1 gives the low end more of the control's travel: halfway along dlyTime's 1 to 2000 ms
// lies 1 + 1999 * 0.5^(1 / 0.35), about 277 ms.
const std::vector<ParamRow> expectedLayout {
    toggle ("trigOn", "Trigger On", true),
    toggle ("revOn", "Reverb On", true),
    toggle ("dlyOn", "Delay On", true),
    toggle ("shimOn", "Shimmer On", true),
    toggle ("outOn", "Plug-in On", true),
    choice ("trigSource", "Trigger Source", { "Internal", "Sidechain" }, 0),
    choice ("trigMode", "Trigger Mode", { "Duck", "Gate", "Inverse" }, 0),
    choice ("gateShape", "Gate Shape", { "Follow", "Trigger" }, 0),
    number ("trigThreshold", "Threshold", -60, 0, 1, -30, "dB"),
    number ("trigDepth", "Depth", 0, 100, 1, 100, "%"),
    number ("trigAttack", "Attack", 0.1f, 200, 0.35f, 5, "ms"),
    number ("trigHold", "Hold", 0, 1000, 0.5f, 80, "ms"),
    number ("trigRelease", "Release", 1, 2000, 0.35f, 300, "ms"),
    number ("trigLookahead", "Lookahead", 0, 20, 1, 0, "ms"),
    number ("detectHP", "Detect HP", 20, 2000, 0.3f, 20, "Hz"),
    number ("detectLP", "Detect LP", 200, 20000, 0.3f, 20000, "Hz"),
    choice ("revEngine", "Reverb Engine", { "Hall", "FDN", "Convolution" }, 0),
    number ("revSize", "Size", 0, 100, 1, 55, "%"),
    number ("revDecay", "Decay", 0.1f, 20, 0.35f, 2.5f, "s"),
    number ("revPredelay", "Pre-delay", 0, 250, 0.6f, 20, "ms"),
    toggle ("revPreSync", "Pre-delay Sync", false),
    choice ("revPreDiv", "Pre-delay Division", divisions, 4),
    toggle ("revFreeze", "Freeze", false),
    number ("revDamping", "Damping", 0, 100, 1, 40, "%"),
    number ("revModDepth", "Modulation", 0, 100, 1, 25, "%"),
    number ("revLowCut", "Low Cut", 20, 1000, 0.35f, 120, "Hz"),
    number ("revHighCut", "High Cut", 100, 20000, 0.35f, 12000, "Hz"),
    number ("revAir", "Air", 0, 100, 1, 0, "%"),
    number ("revWidth", "Width", 0, 200, 1, 100, "%"),
    toggle ("irReverse", "IR Reverse", false),
    number ("irLength", "IR Length", 5, 100, 1, 100, "%"),
    number ("hallDiffusion", "Diffusion", 0, 100, 1, 70, "%"),
    number ("hallBassMult", "Bass Multiply", 0.2f, 4, 0.7f, 1.5f, "x"),
    number ("hallCrossover", "Crossover", 40, 2000, 0.4f, 400, "Hz"),
    number ("hallEarly", "Early Refl", 0, 100, 1, 25, "%"),
    choice ("shimmerInterval", "Shimmer Interval", { "+12", "+7", "+24", "-12", "+12/+19" }, 0),
    number ("shimmerAmount", "Shimmer", 0, 100, 1, 0, "%"),
    number ("shimmerFeedback", "Shimmer Fbk", 0, 100, 1, 50, "%"),
    toggle ("dlySync", "Delay Sync", true),
    choice ("dlyDivision", "Division", divisions, 3),
    toggle ("dlyPingPong", "Ping-Pong", false),
    number ("dlyTime", "Delay Time", 1, 2000, 0.35f, 375, "ms"),
    number ("dlyFeedback", "Feedback", 0, 110, 1, 35, "%"),
    number ("dlyLowCut", "Delay Low Cut", 20, 2000, 0.35f, 150, "Hz"),
    number ("dlyHighCut", "Delay High Cut", 1000, 20000, 0.35f, 8000, "Hz"),
    choice ("dlyDivisionR", "Division R", divisions, 4),
    number ("dlyTimeR", "Delay Time R", 1, 2000, 0.35f, 250, "ms"),
    choice ("routing", "Routing", { "Parallel", "Reverb > Delay", "Delay > Reverb" }, 0),
    number ("revLevel", "Reverb Amount", 0, 100, 1, 70, "%"),
    number ("dlyLevel", "Delay Amount", 0, 100, 1, 35, "%"),
    toggle ("eqOn", "EQ On", true),
    choice ("eqLowType", "EQ Low Type", { "Shelf", "High Pass" }, 0),
    choice ("eqLowSlope", "EQ Low Slope", slopes, 1),
    choice ("eqHighType", "EQ High Type", { "Shelf", "Low Pass" }, 0),
    choice ("eqHighSlope", "EQ High Slope", slopes, 1),
    number ("eqLowFreq", "EQ Low Freq", 20, 1000, 0.4f, 120, "Hz"),
    number ("eqLowGain", "EQ Low Gain", -24, 24, 1, 0, "dB"),
    number ("eqLowQ", "EQ Low Q", 0.2f, 12, 0.35f, 0.707f, ""),
    number ("eqLowMidFreq", "EQ Low Mid Freq", 100, 2000, 0.5f, 400, "Hz"),
    number ("eqLowMidGain", "EQ Low Mid Gain", -24, 24, 1, 0, "dB"),
    number ("eqLowMidQ", "EQ Low Mid Q", 0.2f, 24, 0.3f, 0.9f, ""),
    number ("eqHiMidFreq", "EQ Hi Mid Freq", 500, 8000, 0.5f, 2500, "Hz"),
    number ("eqHiMidGain", "EQ Hi Mid Gain", -24, 24, 1, 0, "dB"),
    number ("eqHiMidQ", "EQ Hi Mid Q", 0.2f, 24, 0.3f, 0.9f, ""),
    number ("eqHighFreq", "EQ High Freq", 500, 20000, 0.4f, 8000, "Hz"),
    number ("eqHighGain", "EQ High Gain", -24, 24, 1, 0, "dB"),
    number ("eqHighQ", "EQ High Q", 0.2f, 12, 0.35f, 0.707f, ""),
    number ("mix", "Mix", 0, 100, 1, 50, "%"),
    number ("wetLevel", "Wet Level", -24, 24, 1, 0, "dB"),
    number ("outGain", "Output", -24, 24, 1, 0, "dB"),
    toggle ("wetSolo", "Wet Solo", false),
    toggle ("detSolo", "Detector Listen", false),
};

// Gives the choices the same type as ParamRow::choices, so that two lists compare element by
// element, order included.
std::vector<juce::String> toVector (const juce::StringArray& a) { return { a.begin(), a.end() }; }
}

TEST (ParameterLayout, MatchesTheTableInHostOrder)
{
    VantiroAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Both sizes are asserted before the loop: the first keeps expectedLayout[index] in range, the
    // second catches a parameter dropped from the table and the layout together.
    ASSERT_EQ (params.size(), (int) expectedLayout.size());
    ASSERT_EQ (params.size(), 72);

    for (int index = 0; index < params.size(); ++index)
    {
        const auto& row = expectedLayout[(size_t) index];
        SCOPED_TRACE (row.id);
        // The paramID lives in this subclass, not in the base class that getParameters() hands
        // out. A null result ends the test before it is used.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[index]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterIndex(), index);
        EXPECT_EQ (withId->paramID, row.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        // 100 is the longest name accepted, far above the lengths in the table, so nothing comes
        // back shortened.
        EXPECT_EQ (withId->getName (100), row.name);
        EXPECT_EQ (withId->getLabel(), row.label);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());

        switch (row.kind)
        {
            case Kind::toggle:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (withId);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->get(), row.defaultValue > 0.5f);
                break;
            }
            case Kind::choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (withId);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (toVector (p->choices), row.choices);
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                break;
            }
            case Kind::number:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (withId);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->range.start, row.minimum);
                EXPECT_EQ (p->range.end, row.maximum);
                // An interval of 0 leaves the value continuous, without snapping to steps.
                EXPECT_EQ (p->range.interval, 0.0f);
                EXPECT_EQ (p->range.skew, row.skew);
                EXPECT_FALSE (p->range.symmetricSkew);
                // The tolerance is a ten-thousandth of the range: dlyTime must be within 0.2 ms of
                // 375, trigThreshold within 0.006 dB of -30.
                EXPECT_NEAR (p->get(), row.defaultValue, 1.0e-4f * std::abs (row.maximum - row.minimum));
                break;
            }
        }
    }
}

TEST (ParameterLayout, IdListsPartitionTheLayout)
{
    const auto sliders = Params::getSliderParamIds();
    const auto choices = Params::getChoiceParamIds();
    const auto toggles = Params::getToggleParamIds();
    // 46 + 13 + 13 = 72, the size of the layout. A new parameter changes one of these counts as
    // well as the table.
    EXPECT_EQ (sliders.size(), 46);
    EXPECT_EQ (choices.size(), 13);
    EXPECT_EQ (toggles.size(), 13);
    EXPECT_EQ (toVector (sliders), toVector (Params::getSliderParamIds())) << "rebuilt alike on each call";

    // ids is a reference, so the three lists above must live as long as this table.
    const struct
    {
        const juce::StringArray& ids;
        Kind kind;
    } lists[] = {
        { sliders, Kind::number }, { choices, Kind::choice }, { toggles, Kind::toggle }
    };

    std::set<juce::String> seen;
    for (const auto& list : lists)
        for (const auto& id : list.ids)
        {
            SCOPED_TRACE (id.toStdString());
            // second is false for an id already met, whether in the same list or in an earlier
            // one.
            EXPECT_TRUE (seen.insert (id).second) << "listed twice";
            const auto row = std::find_if (expectedLayout.begin(), expectedLayout.end(),
                                           [&] (const ParamRow& r) { return id == r.id; });
            // Asserted, because the next line reads through row, which must not be the end
            // iterator.
            ASSERT_NE (row, expectedLayout.end());
            EXPECT_EQ (row->kind, list.kind);
        }
    // With no id repeated and each one found in the table, equal sizes mean that no parameter is
    // left out of the lists.
    EXPECT_EQ (seen.size(), expectedLayout.size());
}

// The layout as the page must copy it, read from a fresh processor's parameters (their values are
// still the defaults), for the page's own test to compare with its tables.
TEST (ParameterLayout, TableForThePage)
{
    // An unset variable yields the default given here, which counts as empty, so an ordinary run
    // skips the test and writes nothing.
    const auto path = juce::SystemStats::getEnvironmentVariable ("VANTIRO_PARAM_TABLE", {});
    if (path.isEmpty())
        GTEST_SKIP() << "VANTIRO_PARAM_TABLE names no file";

    VantiroAudioProcessor processor;
    juce::Array<juce::var> parameters;
    for (auto* parameter : processor.getParameters())
    {
        // DynamicObject is reference counted: the var built from entry at the end of the loop body
        // shares in its ownership, and the array of parameters then keeps it alive.
        auto* entry = new juce::DynamicObject();
        // A cast to a reference throws std::bad_cast for a parameter without an id, which gtest
        // reports as a failure.
        entry->setProperty ("id", dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID);
        if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        {
            // The JSON has its own words for the kinds: float, choice and switch, where the rows
            // above say number, choice and toggle. Only a float gets min, max and skew.
            entry->setProperty ("kind", "float");
            entry->setProperty ("min", number->range.start);
            entry->setProperty ("max", number->range.end);
            entry->setProperty ("skew", number->range.skew);
            entry->setProperty ("default", number->get());
        }
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            entry->setProperty ("kind", "choice");
            juce::Array<juce::var> texts;
            for (const auto& text : choice->choices)
                texts.add (text);
            entry->setProperty ("choices", texts);
            // The default goes out as an index into the texts, not as a text: 3 for dlyDivision
            // means 1/8.
            entry->setProperty ("default", choice->getIndex());
        }
        else if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            entry->setProperty ("kind", "switch");
            entry->setProperty ("default", toggle->get());
        }
        else
        {
            // FAIL returns from the test, so no file is written if a parameter of another class
            // turns up.
            FAIL() << entry->getProperty ("id").toString() << " is of no kind the page knows";
        }
        parameters.add (juce::var (entry));
    }

    // Copies a list in its own order, so the JSON also shows a change of order within a list.
    const auto ids = [] (const juce::StringArray& list) {
        juce::Array<juce::var> result;
        for (const auto& id : list)
            result.add (id);
        return result;
    };
    auto* table = new juce::DynamicObject();
    table->setProperty ("parameters", parameters);
    table->setProperty ("sliderIds", ids (Params::getSliderParamIds()));
    table->setProperty ("choiceIds", ids (Params::getChoiceParamIds()));
    table->setProperty ("toggleIds", ids (Params::getToggleParamIds()));
    // replaceWithText returns false when the file can't be written; the test then fails instead of
    // letting an old table pass for the new one.
    ASSERT_TRUE (juce::File (path).replaceWithText (juce::JSON::toString (juce::var (table))));
}

// A module's own defaults are what it plays before the processor's first block and what it puts in
// place of a value that is not finite: the layout's defaults, in the module's units.
TEST (ParameterLayout, ModuleDefaultsAreTheLayoutDefaults)
{
    VantiroAudioProcessor processor;
    // Brings each kind to a float: the plain value, the index of a choice, or 1 and 0 for a
    // toggle. The id must exist in the layout, as the last line dereferences the parameter.
    const auto layoutDefault = [&] (const char* id) -> float {
        auto* parameter = processor.apvts.getParameter (id);
        if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            return number->get(); // a fresh parameter still holds its default exactly
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            return (float) choice->getIndex();
        return dynamic_cast<juce::AudioParameterBool&> (*parameter).get() ? 1.0f : 0.0f;
    };

    // Built without arguments and const, so these hold the values the modules' Params start with.
    const HallReverb::Params hall;
    const FdnReverb::Params fdn;
    const Shimmer::Params shimmer;
    const StereoDelay::Params delay;
    const WetEQ::Params eq;
    const TriggerDetector::Params trigger;
    // The module holds layout value * scale + offset.
    const struct
    {
        const char* field;
        const char* id;
        float moduleDefault;
        // Rows that leave these out compare one to one. The delay's feedback has a scale of 0.01,
        // so the layout's 35 % must be 0.35 in the module. The EQ slopes have an offset of 1, so
        // index 1, the text 24, must be 2 there.
        float scale = 1.0f, offset = 0.0f;
    } cases[] = {
        // The Hall keeps its own size, damping and modulation (60, 30, 35), the engine's settings
        // on its own; the processor hands it the parameters' values before its first block.
        { "HallReverb decay", "revDecay", hall.decay },
        { "HallReverb diffusion", "hallDiffusion", hall.diffusion },
        { "HallReverb bassMult", "hallBassMult", hall.bassMult },
        { "HallReverb crossover", "hallCrossover", hall.crossover },
        { "HallReverb early", "hallEarly", hall.early },
        { "FdnReverb size", "revSize", fdn.size },
        { "FdnReverb decay", "revDecay", fdn.decay },
        { "FdnReverb damping", "revDamping", fdn.damping },
        { "FdnReverb modDepth", "revModDepth", fdn.modDepth },
        { "Shimmer amount", "shimmerAmount", shimmer.amount },
        { "Shimmer feedback", "shimmerFeedback", shimmer.feedback },
        { "Shimmer interval", "shimmerInterval", (float) shimmer.interval },
        { "StereoDelay timeLeftMs", "dlyTime", delay.timeLeftMs },
        { "StereoDelay feedback", "dlyFeedback", delay.feedback, 0.01f },
        { "StereoDelay lowCutHz", "dlyLowCut", delay.lowCutHz },
        { "StereoDelay highCutHz", "dlyHighCut", delay.highCutHz },
        { "StereoDelay pingPong", "dlyPingPong", delay.pingPong ? 1.0f : 0.0f },
        { "StereoDelay timeRightMs", "dlyTimeR", delay.timeRightMs },
        { "WetEQ lowType", "eqLowType", (float) eq.lowType },
        { "WetEQ lowFreq", "eqLowFreq", eq.lowFreq },
        { "WetEQ lowGain", "eqLowGain", eq.lowGain },
        { "WetEQ lowQ", "eqLowQ", eq.lowQ },
        { "WetEQ lowSlope", "eqLowSlope", (float) eq.lowSlope, 1.0f, 1.0f },
        { "WetEQ lowMidFreq", "eqLowMidFreq", eq.lowMidFreq },
        { "WetEQ lowMidGain", "eqLowMidGain", eq.lowMidGain },
        { "WetEQ lowMidQ", "eqLowMidQ", eq.lowMidQ },
        { "WetEQ hiMidFreq", "eqHiMidFreq", eq.hiMidFreq },
        { "WetEQ hiMidGain", "eqHiMidGain", eq.hiMidGain },
        { "WetEQ hiMidQ", "eqHiMidQ", eq.hiMidQ },
        { "WetEQ highType", "eqHighType", (float) eq.highType },
        { "WetEQ highFreq", "eqHighFreq", eq.highFreq },
        { "WetEQ highGain", "eqHighGain", eq.highGain },
        { "WetEQ highQ", "eqHighQ", eq.highQ },
        { "WetEQ highSlope", "eqHighSlope", (float) eq.highSlope, 1.0f, 1.0f },
        { "WetEQ enabled", "eqOn", eq.enabled ? 1.0f : 0.0f },
        { "TriggerDetector mode", "trigMode", (float) trigger.mode },
        { "TriggerDetector thresholdDb", "trigThreshold", trigger.thresholdDb },
        { "TriggerDetector depth", "trigDepth", trigger.depth, 0.01f },
        { "TriggerDetector attackMs", "trigAttack", trigger.attackMs },
        { "TriggerDetector holdMs", "trigHold", trigger.holdMs },
        { "TriggerDetector releaseMs", "trigRelease", trigger.releaseMs },
        { "TriggerDetector detectHpHz", "detectHP", trigger.detectHpHz },
        { "TriggerDetector detectLpHz", "detectLP", trigger.detectLpHz },
        { "TriggerDetector gateShape", "gateShape", (float) trigger.gateShape },
    };
    // EXPECT_FLOAT_EQ allows a difference of 4 units in the last place, which leaves room for the
    // rounding in a product such as 35 * 0.01f.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.moduleDefault, layoutDefault (c.id) * c.scale + c.offset) << c.field << " against " << c.id;
}

// The expected times follow from a whole note of 240000 / bpm ms, 2000 at 120. A dot adds half, so
// 1/4. at 100 is 600 * 1.5 = 900; a triplet takes two thirds, so 1/4T at 120 is 500 * 2 / 3 =
// 333.33. An index outside the list is held to its nearest end, and a tempo below 20 counts as 20,
// where a quarter lasts 3000 ms. A tempo that isn't finite becomes 120, even infinity, which is
// not held to an upper limit.
TEST (ParameterLayout, DivisionToMs)
{
    const struct
    {
        const char* name;
        double bpm;
        int index;
        float ms;
    } cases[] = {
        { "1/8 at 120", 120.0, 3, 250.0f },
        { "1/1 at 120", 120.0, 0, 2000.0f },
        { "1/4. at 100", 100.0, 6, 900.0f },
        { "1/4T at 120", 120.0, 9, 333.33334f },
        { "1/16T at 60", 60.0, 11, 166.66667f },
        { "index above the list is 1/16T", 120.0, 15, 83.333336f },
        { "negative index is 1/1", 120.0, -2, 2000.0f },
        { "tempo 10 counts as 20", 10.0, 2, 3000.0f },
        { "tempo 0 counts as 20", 0.0, 2, 3000.0f },
        { "NaN tempo counts as 120", std::numeric_limits<double>::quiet_NaN(), 3, 250.0f },
        { "infinite tempo counts as 120", std::numeric_limits<double>::infinity(), 3, 250.0f },
        { "minus infinity counts as 120", -std::numeric_limits<double>::infinity(), 3, 250.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (Params::divisionToMs (c.bpm, c.index), c.ms);
    }
}

// All of this is asked before any prepareToPlay, since a host may read these values as soon as it
// has created the plug-in.
TEST (Processor, FreshInstanceReportsWhatHostsAsk)
{
    VantiroAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vantiro");
    EXPECT_EQ (processor.getTailLengthSeconds(), 10.0);
    // One program is reported, and with a name, because some hosts cope badly with a plug-in that
    // has none.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_FALSE (processor.getProgramName (0).isEmpty());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // Asserted, because getBus gives null for an index that doesn't exist and the lines below
    // dereference its result.
    ASSERT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    // The side-chain bus exists but starts disabled, so a host that never turns it on feeds the
    // main input alone.
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

// hasSidechain tells a layout without a second input bus from one whose second bus is present but
// disabled; both are accepted. The main buses pass as mono to mono, stereo to stereo or mono to
// stereo, but not as stereo to mono. The side-chain passes as mono or stereo and is refused with
// three channels.
TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        const char* name;
        Set in, out, sidechain;
        bool hasSidechain, accepted;
    } cases[] = {
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), Set::disabled(), true, true },
        { "mono in, mono out", Set::mono(), Set::mono(), Set::disabled(), true, true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::disabled(), true, true },
        { "no side-chain bus", Set::stereo(), Set::stereo(), Set::disabled(), false, true },
        { "stereo side-chain", Set::stereo(), Set::stereo(), Set::stereo(), true, true },
        { "mono side-chain", Set::stereo(), Set::stereo(), Set::mono(), true, true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::disabled(), true, false },
        { "5.1 out", Set::stereo(), Set::create5point1(), Set::disabled(), true, false },
        { "disabled main input", Set::disabled(), Set::stereo(), Set::disabled(), true, false },
        { "three-channel side-chain", Set::stereo(), Set::stereo(), Set::createLCR(), true, false },
    };
    // One instance serves all the cases, because isBusesLayoutSupported only answers the question
    // and doesn't apply the layout.
    VantiroAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        // The order of adding sets the bus index, so the main input must go in before the
        // side-chain.
        layout.inputBuses.add (c.in);
        if (c.hasSidechain)
            layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted);
    }
}
