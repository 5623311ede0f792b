#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int window = 2400; // 50 ms

using Settings = std::vector<std::pair<const char*, float>>;

struct Change
{
    const char* id;
    float from, to;
    Settings settings; // besides the plain wet path
};

// The largest step between neighbouring samples of either channel in [from, to).
float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = juce::jmax (1, from); i < to; ++i)
            largest = juce::jmax (largest, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
    return largest;
}

// A steady 200 Hz tone through the processor with one change made after some blocks of it (about
// half a second): how much larger the largest sample-to-sample step of the 50 ms after the change
// is than that of the 50 ms before. A click is a step far larger than the tone's own.
float clickRatio (const Change& change, int blocksBefore)
{
    ProcessorFixture f (rate);
    f.quietTrigger();
    f.set ("revPredelay", 0.0f);
    f.set ("mix", 100.0f); // the wet path alone, where the changes act
    for (const auto& [id, value] : change.settings)
        f.set (id, value);
    f.set (change.id, change.from);
    f.prepare();

    const auto before = blocksBefore * f.blockSize;
    const auto tone = makeSine (2, before + 4 * window, 200.0f, rate, 0.25f);
    juce::AudioBuffer<float> first (2, before), second (2, tone.getNumSamples() - before);
    for (int c = 0; c < 2; ++c)
    {
        first.copyFrom (c, 0, tone, c, 0, before);
        second.copyFrom (c, 0, tone, c, before, second.getNumSamples());
    }

    juce::AudioBuffer<float> out (2, tone.getNumSamples());
    const auto a = f.render (first);
    f.set (change.id, change.to);
    const auto b = f.render (second);
    for (int c = 0; c < 2; ++c)
    {
        out.copyFrom (c, 0, a, c, 0, before);
        out.copyFrom (c, before, b, c, 0, b.getNumSamples());
    }
    return largestStep (out, before, before + window) / largestStep (out, before - window, before);
}

std::string describe (const Change& change)
{
    auto text = std::string (change.id) + " " + std::to_string ((int) change.from) + " -> " + std::to_string ((int) change.to);
    for (const auto& [id, value] : change.settings)
        text += ", " + std::string (id) + " " + std::to_string (value);
    return text;
}
} // namespace

TEST (ProcessorSwitches, ChangesMadeMidToneDoNotClick)
{
    // At full depth with the dry signal beside the wet, as the trigger is used.
    const Settings trigger { { "trigOn", 1.0f }, { "trigThreshold", -40.0f }, { "mix", 50.0f } };
    std::vector<Change> changes;
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to)
            if (from != to)
            {
                // The Convolution engine has no response loaded: its reverb is silence, and the
                // tail that rises after it is louder than anything before, so there the dry
                // signal sounds beside it.
                changes.push_back ({ "revEngine", (float) from, (float) to, from == 2 ? Settings { { "mix", 50.0f } } : Settings {} });
                changes.push_back ({ "trigMode", (float) from, (float) to, trigger });
                changes.push_back ({ "routing", (float) from, (float) to, {} });
            }
    changes.push_back ({ "revEngine", 1.0f, 0.0f, { { "mix", 50.0f } } });
    changes.push_back ({ "outOn", 1.0f, 0.0f, {} });
    changes.push_back ({ "outOn", 0.0f, 1.0f, {} });
    changes.push_back ({ "revFreeze", 0.0f, 1.0f, {} });
    changes.push_back ({ "revFreeze", 1.0f, 0.0f, {} });
    changes.push_back ({ "revSize", 0.0f, 100.0f, {} });
    const Settings fdn { { "revEngine", 1.0f } };
    changes.push_back ({ "revFreeze", 0.0f, 1.0f, fdn });
    changes.push_back ({ "revFreeze", 1.0f, 0.0f, fdn });
    changes.push_back ({ "revSize", 0.0f, 100.0f, fdn });
    changes.push_back ({ "revSize", 55.0f, 56.0f, fdn });

    for (const auto& change : changes)
    {
        SCOPED_TRACE (describe (change));
        // A click's size depends on where in the waveforms the change falls: a few places.
        for (const auto blocksBefore : { 47, 48, 50 })
            EXPECT_LE (clickRatio (change, blocksBefore), 2.0f) << "after " << blocksBefore << " blocks";
    }
}
