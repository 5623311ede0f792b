/*
 * Checks the preset table as plain data, then checks what loading its entries does to a live
 * processor. The first test walks the table once, collecting names, category runs and parameter
 * ids, and compares the totals with fixed expectations. The later ones go through the fixture's
 * load and read the parameters back, so they cover the reset to defaults, the choice indices and
 * the properties kept beside the parameters. GoogleTest builds a new fixture for each test, but
 * loops inside a test reuse one processor, so a preset there loads on top of the one before.
 */
#include <gtest/gtest.h>

#include "Settings/FactoryPresets.h"
#include "ParameterState.h"
#include "PresetStoreFixture.h"

#include <map>
#include <set>

namespace
{
using FactoryPresetsTest = PresetStoreFixture;

TEST_F (FactoryPresetsTest, TableHoldsTheFiftyNinePresetsWithValidSettings)
{
    const auto& presets = getFactoryPresets();
    ASSERT_EQ (presets.size(), 59u);

    // Order counts as well as numbers: the counts add up to the 59 presets, and the list is
    // compared as a sequence of runs.
    const std::vector<std::pair<juce::String, int>> expectedCategories {
        { "Basics", 1 }, { "Vocals", 10 }, { "Drums", 9 }, { "Synths & Pads", 8 }, { "Guitar & Keys", 6 }, { "Delay & Rhythm", 10 }, { "Shimmer & Ambient", 8 }, { "Character & FX", 7 }
    };
    std::vector<std::pair<juce::String, int>> categories;

    std::set<juce::String> names, namedIds;
    size_t settingCount = 0;

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (preset.name).second) << "name used twice";

        // A new run starts whenever the category changes, so a preset filed away from its group
        // opens a second run of that category and the comparison at the end fails.
        if (categories.empty() || categories.back().first != preset.category)
            categories.push_back ({ preset.category, 0 });
        ++categories.back().second;

        if (juce::String (preset.name) != "Init")
        {
            EXPECT_GE (preset.settings.size(), 9u);
            EXPECT_LE (preset.settings.size(), 18u);
        }

        std::set<juce::String> idsOfEntry;

        for (const auto& setting : preset.settings)
        {
            SCOPED_TRACE (setting.parameterId);
            EXPECT_TRUE (idsOfEntry.insert (setting.parameterId).second) << "parameter named twice";
            namedIds.insert (setting.parameterId);
            ++settingCount;

            auto* parameter = processor.apvts.getParameter (setting.parameterId);
            // A fatal check, because the range is read through this pointer next.
            ASSERT_NE (parameter, nullptr) << "unknown parameter";

            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (setting.value, range.start);
            EXPECT_LE (setting.value, range.end);

            // Choices and switches take whole indices only.
            if (dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr)
            {
                EXPECT_EQ (setting.value, std::floor (setting.value));
            }
        }
    }

    EXPECT_EQ (juce::String (presets.front().name), "Init");
    EXPECT_TRUE (presets.front().settings.empty());
    EXPECT_EQ (categories, expectedCategories);
    EXPECT_EQ (settingCount, 802u);

    // The parameters no preset mentions, which a load therefore puts to default. A parameter added
    // to the plugin fails here until a preset names it or it joins this list, and one listed here
    // that a preset starts to use fails too.
    const std::set<juce::String> expectedUnnamed {
        "trigOn", "revOn", "dlyOn", "shimOn", "outOn", "trigSource", "trigLookahead", "detectHP", "dlyTimeR",
        "irLength", "irReverse", "eqOn", "eqLowQ", "eqLowSlope", "eqHighQ", "eqHighSlope", "wetLevel",
        "outGain", "wetSolo", "detSolo"
    };
    std::set<juce::String> unnamed;

    for (auto* parameter : processor.apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (namedIds.count (ranged->getParameterID()) == 0)
                unnamed.insert (ranged->getParameterID());

    EXPECT_EQ (unnamed, expectedUnnamed);
}

TEST_F (FactoryPresetsTest, EveryPresetSetsItsValuesAndPutsTheRestToDefault)
{
    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        // Without this a parameter the load never touched would already sit at its default and
        // pass unnoticed.
        moveEveryParameterAwayFromDefault (processor);
        ASSERT_TRUE (load (preset.name));
        EXPECT_EQ (store.currentPresetName, juce::String (preset.name));

        std::map<juce::String, float> named;
        for (const auto& setting : preset.settings)
            named[setting.parameterId] = setting.value;

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (ranged, nullptr);
            SCOPED_TRACE (ranged->getParameterID());
            const auto found = named.find (ranged->getParameterID());

            // The tolerance is absolute for small values and relative for large ones: a setting of
            // 0.3 may be off by 0.0001, one of 2000 by 0.2.
            if (found == named.end())
                EXPECT_TRUE (isAtDefault (*ranged));
            else
                EXPECT_NEAR (plainValue (processor.apvts, found->first), found->second,
                             1.0e-4f * std::max (1.0f, std::abs (found->second)));
        }
    }
}

TEST_F (FactoryPresetsTest, ApplyingInitKeepsTheStateTreesOtherProperties)
{
    // This is a property of the state tree and not a parameter, so a load that replaced the whole
    // tree would lose it. Two loads follow, the second with an empty settings list.
    processor.apvts.state.setProperty ("irName", "Plate.wav", nullptr);
    moveEveryParameterAwayFromDefault (processor);
    ASSERT_TRUE (load ("Vocal Duck Plate"));
    ASSERT_TRUE (load ("Init"));

    EXPECT_EQ (store.currentPresetName, juce::String ("Init"));
    EXPECT_EQ (processor.apvts.state.getProperty ("irName").toString(), juce::String ("Plate.wav"));
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (isAtDefault (*dynamic_cast<juce::RangedAudioParameter*> (parameter)));
}

TEST_F (FactoryPresetsTest, ChoicesSelectByIndex)
{
    struct ChoiceCase
    {
        const char* preset;
        const char* id;
        const char* expectedText;
    };
    // Presets store a choice as an index, so reordering a choice list would keep the index in
    // range yet select something else. Comparing the displayed text catches that.
    const ChoiceCase cases[] {
        { "Pumping Dub Delay", "dlyDivision", "1/8." },
        { "Pumping Dub Delay", "routing", "Reverb > Delay" },
        { "Reverse Swell Snare", "trigMode", "Inverse" },
        { "Breakbeat Blur", "revEngine", "FDN" },
        { "Stacked Shimmer", "shimmerInterval", "+12/+19" },
        { "Broken Radio", "eqLowType", "High Pass" },
        { "Broken Radio", "eqHighType", "Low Pass" },
        { "Percussion Ping", "dlyDivision", "1/8T" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + " " + c.id);
        ASSERT_TRUE (load (c.preset));
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->getCurrentChoiceName(), juce::String (c.expectedText));
    }
}

TEST_F (FactoryPresetsTest, NamesMatchExactly)
{
    struct LookupCase
    {
        const char* name;
        bool isFactory;
    };
    // Upper and lower case and a trailing space both count, and the empty name is no preset.
    const LookupCase cases[] {
        { "Vocal Duck Plate", true },
        { "vocal duck plate", false },
        { "Vocal Duck Plate ", false },
        { "Init", true },
        { "init", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PresetStore::isFactoryPreset (c.name), c.isFactory);
    }
}
}
