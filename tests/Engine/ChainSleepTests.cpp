#include <gtest/gtest.h>

#include "AudioFileBytes.h"
#include "ProcessorFixture.h"
#include "ProcessorTestAccess.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct EngineCase
{
    const char* name;
    int engine;
};
constexpr int hall = 0, convolution = 2;
// The Hall's random modulation is not replayed over a sleep (that would cost what the engine
// does): it resumes from where it stopped, the same sound with another draw of its wobble.
const EngineCase engines[] = { { "Hall", hall }, { "FDN", 1 }, { "Convolution", convolution } };

juce::AudioBuffer<float> silence (double seconds)
{
    juce::AudioBuffer<float> buffer (2, juce::jmax (1, (int) (seconds * rate)));
    buffer.clear();
    return buffer;
}

// A chain with every tail in play: the engine, the delay, a lookahead and a pre-delay, the trigger
// ducking, the wet equaliser and the air shelf.
std::unique_ptr<ProcessorFixture> makeChain (int engine, bool sleepAllowed = true)
{
    auto f = std::make_unique<ProcessorFixture> (rate, blockSize);
    f->set ("revEngine", (float) engine);
    f->set ("revDecay", 0.8f);
    f->set ("dlyOn", 1.0f);
    f->set ("dlySync", 0.0f);
    f->set ("dlyTime", 300.0f);
    f->set ("dlyFeedback", 50.0f);
    f->set ("trigLookahead", 10.0f);
    f->set ("revPredelay", 40.0f);
    f->set ("revAir", 30.0f);
    f->set ("trigRelease", 100.0f);
    f->prepare();
    ProcessorTestAccess::chain (*f->processor).setSleepAllowed (sleepAllowed);
    if (engine == convolution)
    {
        EXPECT_TRUE (f->processor->loadIrFromMemory (encodeAudioFile (decayingClicks (2, 24000), rate), "room.wav"));
        for (int i = 0; i < 40; ++i) // the loader installs the response and its fade ends
        {
            juce::Thread::sleep (10);
            f->render (silence ((double) blockSize / rate));
        }
    }
    return f;
}

juce::AudioBuffer<float> burst() { return makeNoise (2, (int) (0.2 * rate), 0.5f); }

// Where a render falls silent for good: the first of its trailing exact zeros.
int trailingZerosFrom (const juce::AudioBuffer<float>& b)
{
    for (int i = b.getNumSamples(); i > 0; --i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (! juce::exactlyEqual (b.getSample (c, i - 1), 0.0f))
                return i;
    return 0;
}

bool sleeps (ProcessorFixture& f) { return ProcessorTestAccess::chain (*f.processor).isAsleep(); }
} // namespace

TEST (ChainSleep, AfterTheTailTheOutputIsExactZeros)
{
    for (const auto& [name, engine] : engines)
    {
        SCOPED_TRACE (name);
        auto f = makeChain (engine);
        f->render (burst());
        EXPECT_FALSE (sleeps (*f));
        const auto out = f->render (silence (12.0));

        // Exact zeros well before the end, reached from below -120 dBFS: no step anyone hears.
        const auto zerosFrom = trailingZerosFrom (out);
        EXPECT_LT (zerosFrom, out.getNumSamples() - (int) rate);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (out.getMagnitude (c, juce::jmax (0, zerosFrom - blockSize), juce::jmin (blockSize, zerosFrom)), 1.0e-6f);
        EXPECT_TRUE (sleeps (*f));
    }
}

TEST (ChainSleep, AnImpulseAfterALongSilenceComesOutAsFromAChainThatNeverSlept)
{
    for (const auto& [name, engine] : engines)
    {
        SCOPED_TRACE (name);
        auto sleeper = makeChain (engine);
        auto waker = makeChain (engine, false);
        for (auto* f : { sleeper.get(), waker.get() })
        {
            f->render (burst());
            f->render (silence (15.0));
        }
        ASSERT_TRUE (sleeps (*sleeper));
        ASSERT_FALSE (sleeps (*waker));

        // Mid-block, so that the chain must wake within the block the sound arrives in.
        const auto impulse = makeImpulse (2, (int) rate, 300, 0.5f);
        const auto heard = sleeper->render (impulse);
        const auto reference = waker->render (impulse);
        EXPECT_FALSE (sleeps (*sleeper));

        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c);
            int firstHeard = -1, firstReference = -1;
            for (int i = 0; i < impulse.getNumSamples() && (firstHeard < 0 || firstReference < 0); ++i)
            {
                if (firstHeard < 0 && std::abs (heard.getSample (c, i)) > 1.0e-6f)
                    firstHeard = i;
                if (firstReference < 0 && std::abs (reference.getSample (c, i)) > 1.0e-6f)
                    firstReference = i;
            }
            // The lookahead delays the onset; it arrives on the same sample at the same level.
            EXPECT_EQ (firstHeard, 300 + (int) (0.01 * rate));
            EXPECT_EQ (firstHeard, firstReference);
            EXPECT_NEAR (heard.getSample (c, firstHeard), reference.getSample (c, firstReference), 1.0e-6f);

            // The engines that do not draw random modulation come out as the same samples, within
            // -100 dB: the sleeper's tails hold what was below -120 dBFS, not what decayed further.
            if (engine != hall)
            {
                EXPECT_LT (maxAbsDifference (heard, reference, c), 1.0e-5f * reference.getMagnitude (c, 0, reference.getNumSamples()));
            }

            // And so does what follows, in level: the whole second, and its first tenth (the
            // pre-delay, the engine's first reflections and the first echo).
            for (const auto seconds : { 0.1, 1.0 })
            {
                const auto length = (int) (seconds * rate);
                const auto level = heard.getRMSLevel (c, 0, length), expected = reference.getRMSLevel (c, 0, length);
                EXPECT_NEAR (juce::Decibels::gainToDecibels (level), juce::Decibels::gainToDecibels (expected), 0.05) << seconds;
            }
        }
    }
}

TEST (ChainSleep, FreezeAndSustainingLoopsNeverSleep)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Case cases[] = { { "freeze", { { "revFreeze", 1.0f } } },
                           { "delay feedback 110 %", { { "dlyFeedback", 110.0f } } },
                           { "shimmer that holds itself up", { { "shimmerAmount", 100.0f }, { "shimmerFeedback", 95.0f } } } };
    for (const auto& [name, settings] : cases)
    {
        SCOPED_TRACE (name);
        auto f = makeChain (hall);
        // A sound far below -120 dBFS, which a loop that holds it up or lifts it keeps.
        f->render (makeNoise (2, (int) (0.1 * rate), 1.0e-7f));
        for (const auto& [id, value] : settings)
            f->set (id, value);
        for (int block = 0; block < 20 * (int) rate / blockSize; ++block)
        {
            f->render (silence ((double) blockSize / rate));
            ASSERT_FALSE (sleeps (*f)) << block;
        }
    }

    // A loop above unity lifts even that sound into hearing, as it would in a chain that never slept.
    auto f = makeChain (hall);
    f->set ("dlyFeedback", 110.0f);
    f->set ("mix", 100.0f);
    f->set ("dlyLevel", 100.0f);
    f->render (makeNoise (2, (int) (0.1 * rate), 1.0e-7f));
    const auto out = f->render (silence (20.0));
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples() - (int) rate, (int) rate), 1.0e-6f);
}

TEST (ChainSleep, ASettingThatMovesWakesTheChainUntilItHasArrived)
{
    // An engine crossfade, the plug-in switch's crossfade, a level ramp, a delay glide: each runs
    // awake (each outlasts a block), and then the silent chain sleeps again.
    struct Change
    {
        const char* id;
        float value;
        int blocksAwake; // that the change surely takes: 30 ms crossfades, a 20 ms ramp, a glide
    };
    const Change changes[] = { { "revEngine", 1.0f, 2 }, { "outOn", 0.0f, 2 }, { "mix", 80.0f, 1 }, { "dlyTime", 500.0f, 10 } };
    for (const auto& [id, value, blocksAwake] : changes)
    {
        SCOPED_TRACE (id);
        auto f = makeChain (hall);
        f->render (burst());
        f->render (silence (12.0));
        ASSERT_TRUE (sleeps (*f));

        f->set (id, value);
        for (int block = 0; block < blocksAwake; ++block)
        {
            f->render (silence ((double) blockSize / rate));
            EXPECT_FALSE (sleeps (*f)) << block;
        }
        const auto out = f->render (silence (1.5));
        EXPECT_TRUE (sleeps (*f));
        EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 1.0e-6f);
    }
}
