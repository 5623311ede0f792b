/*
 * Runs the whole processor on generated noise, tones and impulses, and checks its samples,
 * reported latency, meters, finiteness and memory use. A typical test builds a ProcessorFixture,
 * sets the bus layout and parameters by ID, prepares it and renders. Parameters set after
 * preparation act on a running processor, which is how ramps and switches are exercised. State
 * carries over from one render to the next in the same fixture, so tail tests render twice, while
 * comparisons between settings use a new fixture for each run. Tests that need the timer's work
 * call timerCallback by hand.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "AudioFileBytes.h"
#include "ProcessorFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <string>

namespace
{
using Set = juce::AudioChannelSet;

constexpr double rate = 48000.0;
constexpr int settle = 960; // the 20 ms in which the smoothed gains may still move after preparation

// Everything that can make the wet path differ between two runs is switched to a plain state.
void plainWetPath (ProcessorFixture& f)
{
    f.quietTrigger();
    f.set ("revPredelay", 0.0f);
}

// Each call builds a new processor, so no tail or gain from an earlier render can leak into a
// comparison. The given settings are applied after the plain ones and can therefore override them.
juce::AudioBuffer<float> renderWith (std::initializer_list<std::pair<const char*, float>> settings,
                                     const juce::AudioBuffer<float>& input)
{
    ProcessorFixture f (rate);
    plainWetPath (f);
    for (const auto& [id, value] : settings)
        f.set (id, value);
    f.prepare();
    return f.render (input);
}

// A short stereo response, installed and playing before the test renders.
void loadTestImpulseResponse (VantiroAudioProcessor& processor)
{
    const auto bytes = encodeAudioFile (makeNoise (2, 4800, 0.3f), rate);
    // A fatal assertion may only be used in a function returning void, so this helper reports
    // failure through the test framework and not through a result.
    ASSERT_TRUE (processor.loadIrFromMemory (bytes, "Test.wav"));
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 30; ++i) // the loader installs the response and its crossfade ends
    {
        // The sleep gives the loader real time, about 300 ms in all, while the 30 blocks move the
        // audio on by 7680 samples, or 160 ms. Both are needed: waiting alone would not advance a
        // crossfade that runs with the audio.
        juce::Thread::sleep (10);
        // processBlock writes its output into the same buffer, so without clearing it the next
        // block would be fed the previous output.
        block.clear();
        processor.processBlock (block, midi);
    }
}

// Gives the index of the first sample whose magnitude is strictly above the threshold, or -1 if
// there is none. A silent output therefore fails a check that the onset is at or after a positive
// index.
int firstNonZero (const juce::AudioBuffer<float>& b, int channel, float above = 1.0e-6f)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > above)
            return i;
    return -1;
}
}

TEST (ProcessorLatency, LookaheadIsReportedAndDelaysTheOutputExactly)
{
    ProcessorFixture f (rate);
    f.prepare();
    f.set ("trigLookahead", 20.0f);
    // The new lookahead reaches the reported latency through the timer callback, so it has to run
    // before the latency is read. 20 ms at 48 samples per millisecond is 960.
    f.processor->timerCallback();
    EXPECT_EQ (f.processor->getLatencySamples(), 960);

    f.set ("outOn", 0.0f);
    const auto input = makeNoise (2, 4096, 0.5f);
    const auto output = f.render (input);
    for (int c = 0; c < 2; ++c)
    {
        // The delay line starts out empty, so the first 960 samples are exact zeros, and from
        // there sample i is input sample i - 960, bit for bit.
        for (int i = 0; i < 960; ++i)
            ASSERT_EQ (output.getSample (c, i), 0.0f) << "sample " << i;
        for (int i = 960; i < 4096; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - 960)) << "sample " << i;
    }

    f.set ("trigLookahead", 0.0f);
    f.processor->timerCallback();
    EXPECT_EQ (f.processor->getLatencySamples(), 0);
}

TEST (ProcessorLatency, LookaheadIsExactWhateverTheBlockSize)
{
    // At 48 kHz these times are 1.44, 2.4, 350.4 and 960 samples. Each fraction is below one half,
    // so the expected counts are the same for rounding down and rounding to nearest.
    const struct
    {
        float ms;
        int samples;
    } lookaheads[] = { { 0.03f, 1 }, { 0.05f, 2 }, { 7.3f, 350 }, { 20.0f, 960 } };
    const auto input = makeNoise (2, 6000, 0.5f);
    // A lookahead of 960 samples spans many blocks of 1, 7 or 300 and fits inside one of 4096, so
    // the delay has to carry samples across calls as well as within a single block.
    for (const auto blockSize : { 1, 7, 300, 512, 4096 })
        for (const auto& lookahead : lookaheads)
        {
            SCOPED_TRACE ("blocks of " + std::to_string (blockSize) + ", " + std::to_string (lookahead.samples) + " samples");
            ProcessorFixture f (rate, blockSize);
            f.set ("trigLookahead", lookahead.ms);
            f.set ("outOn", 0.0f); // the output is the delayed dry signal alone
            f.prepare();
            const auto output = f.render (input);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), i < lookahead.samples ? 0.0f : input.getSample (c, i - lookahead.samples))
                        << "channel " << c << ", sample " << i;
        }
}

TEST (ProcessorLatency, DetectorHearsTheUndelayedInput)
{
    ProcessorFixture f (rate);
    f.set ("trigLookahead", 20.0f);
    f.prepare();
    // A burst in the first block moves the trigger meter before any of it reaches the output.
    auto burst = makeSine (2, 512, 1000.0f, rate, 0.9f);
    juce::AudioBuffer<float> block (burst);
    juce::MidiBuffer midi;
    f.processor->processBlock (block, midi);
    // The block's 512 samples are fewer than the 960 of lookahead, so a detector placed after the
    // delay would have seen only silence and the meter would still be near its floor. The burst
    // itself peaks at about -0.9 dB.
    EXPECT_GT (f.processor->meterTriggerDb.load(), -20.0f);
}

TEST (ProcessorMix, DryAndWetFollowTheMixLaw)
{
    const auto input = makeNoise (2, 16384, 0.25f);
    // Soloing the wet path bypasses the mix gains: this reference counts as wet at full gain,
    // although a mix of 50 would otherwise halve it.
    const auto wet = renderWith ({ { "wetSolo", 1.0f }, { "mix", 50.0f } }, input);

    // The wet gain is mix / 100 and the dry gain is 2 * (1 - mix / 100), held to at most 1. At 75
    // that gives 0.75 wet and 0.5 dry; up to 50 the dry signal keeps its full level.
    const struct
    {
        float mix, dryGain, wetGain;
    } cases[] = {
        { 0.0f, 1.0f, 0.0f }, { 50.0f, 1.0f, 0.5f }, { 75.0f, 0.5f, 0.75f }, { 100.0f, 0.0f, 1.0f }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mix);
        // The sum can be checked sample by sample only because the wet path gives the same signal
        // in this run as in the reference run.
        const auto out = renderWith ({ { "mix", c.mix } }, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settle; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), c.dryGain * input.getSample (ch, i) + c.wetGain * wet.getSample (ch, i), 1.0e-5f)
                    << "sample " << i;
    }
}

TEST (ProcessorMix, OutputGainHalvesAfterItsRamp)
{
    const auto input = makeNoise (2, 8192, 0.25f);
    ProcessorFixture f (rate);
    plainWetPath (f);
    f.set ("mix", 0.0f);
    f.prepare();
    // Set after preparation so that the gain has to ramp while audio runs. -6.0206 dB is a factor
    // of 0.5, and the check starts 1920 samples (40 ms) in, when the ramp is over.
    f.set ("outGain", -6.0206f);
    const auto out = f.render (input);
    for (int i = 2 * settle; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f * input.getSample (0, i), 1.0e-5f);
}

TEST (ProcessorChannels, MonoInStereoOutAndMonoOut)
{
    const auto input = makeNoise (1, 4096, 0.25f);
    {
        ProcessorFixture f (rate);
        f.setLayout (Set::mono(), Set::stereo());
        plainWetPath (f);
        f.set ("mix", 0.0f);
        f.prepare();
        const auto out = f.render (input, 2);
        EXPECT_EQ (maxAbsDifference (out, input, 0), 0.0f);
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (1, i), input.getSample (0, i));
    }
    {
        // A mono input feeds both dry channels, and a mono output carries their average.
        const auto stereo = makeNoise (2, 4096, 0.25f, 7);
        ProcessorFixture f (rate);
        f.setLayout (Set::mono(), Set::mono());
        plainWetPath (f);
        f.set ("outOn", 0.0f);
        f.prepare();
        // Averaging two identical dry channels gives (x + x) / 2 = x without rounding, so the
        // result can be compared for exact equality.
        const auto out = f.render (stereo, 1);
        for (int i = 0; i < stereo.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), stereo.getSample (0, i)) << "a mono input is both dry channels";
    }
}

TEST (ProcessorTrigger, SidechainChoiceAndFallback)
{
    // The main input lies near -80 dB and the key near -0.9 dB, so the -20 dB limit below tells
    // clearly which of them the detector followed.
    const auto quietMain = makeNoise (2, 4800, 0.0001f);
    const auto loudKey = makeSine (2, 4800, 1000.0f, rate, 0.9f);

    const struct
    {
        const char* name;
        Set sidechain;
        bool keyConnected;
        bool expectTriggered;
    } cases[] = {
        { "side-chain chosen but disabled falls back to the main input", Set::disabled(), false, false },
        { "mono side-chain drives the detector", Set::mono(), true, true },
        { "stereo side-chain drives the detector", Set::stereo(), true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture f (rate);
        f.setLayout (Set::stereo(), Set::stereo(), c.sidechain);
        f.set ("trigSource", 1.0f);
        f.prepare();
        // A disabled bus has no channels, but the buffer is still given one. It is not passed to
        // the render in that case.
        juce::AudioBuffer<float> key (juce::jmax (1, c.sidechain.size()), loudKey.getNumSamples());
        for (int ch = 0; ch < key.getNumChannels(); ++ch)
            key.copyFrom (ch, 0, loudKey, 0, 0, key.getNumSamples());
        f.render (quietMain, 2, c.keyConnected ? &key : nullptr);
        EXPECT_EQ (f.processor->meterTriggerDb.load() > -20.0f, c.expectTriggered);
    }
}

TEST (ProcessorMeters, BeforeAudioAndWithThePluginOff)
{
    ProcessorFixture f (rate);
    // Read before preparation: the meters must already hold their resting values, since they can
    // be read before any audio has run.
    EXPECT_EQ (f.processor->meterTriggerDb.load(), -100.0f);
    EXPECT_EQ (f.processor->meterGain.load(), 1.0f);
    EXPECT_EQ (f.processor->meterWetDb.load(), -100.0f);

    f.set ("outOn", 0.0f);
    f.prepare();
    const auto input = makeSine (2, 4800, 1000.0f, rate, 0.9f);
    const auto out = f.render (input);
    EXPECT_EQ (maxAbsDifference (out, input, 0), 0.0f);
    // The tone is loud enough to move the trigger meter, yet the gain and wet meters must stay at
    // rest while the output is off.
    EXPECT_EQ (f.processor->meterGain.load(), 1.0f);
    EXPECT_EQ (f.processor->meterWetDb.load(), -100.0f);
    EXPECT_GT (f.processor->meterTriggerDb.load(), -20.0f) << "the trigger still follows the input";
}

TEST (ProcessorMeters, DetectorListenOutputsTheBandLimitedDetector)
{
    ProcessorFixture f (rate);
    f.set ("detSolo", 1.0f);
    f.set ("detectHP", 2000.0f);
    f.prepare();
    const auto lowTone = makeSine (2, 9600, 50.0f, rate, 0.5f);
    const auto out = f.render (lowTone);
    // Only the second half is measured, which leaves the filter 100 ms to settle. 50 Hz is more
    // than five octaves below the 2 kHz high-pass.
    EXPECT_LT (out.getMagnitude (0, 4800, 4800), 0.05f) << "a 50 Hz tone is outside the detector band";
    const auto highTone = makeSine (2, 9600, 5000.0f, rate, 0.5f);
    const auto heard = f.render (highTone);
    EXPECT_GT (heard.getMagnitude (0, 4800, 4800), 0.3f) << "a 5 kHz tone is inside it";
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
}

TEST (ProcessorSections, ReverbIntoDelayEchoesTheReverb)
{
    // With only the delay audible, "Reverb > Delay" echoes a reverb tail: energy long after the first echo.
    const auto impulse = makeImpulse (2, 48000);
    // Switching the reverb off silences its own output but not its feed into the delay, so with
    // the serial routing its tail is heard only as an echo.
    const auto delayOnly = [&] (float routing) {
        return renderWith ({ { "routing", routing }, { "revOn", 0.0f }, { "mix", 100.0f }, { "dlySync", 0.0f }, { "dlyTime", 100.0f }, { "dlyFeedback", 0.0f } }, impulse);
    };
    const auto parallel = delayOnly (0.0f);
    const auto reverbFirst = delayOnly (1.0f);
    // Measures samples 12000 to 23999. With no feedback the 100 ms delay repeats the impulse once,
    // at 4800, so the parallel routing is silent by then, while the echoed reverb tail is not.
    const auto window = [] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, 12000, 12000); };
    EXPECT_LT (window (parallel), 1.0e-6f);
    EXPECT_GT (window (reverbFirst), 1.0e-4f);
}

TEST (ProcessorSections, SwitchedOffSectionsKeepRunning)
{
    ProcessorFixture f (rate);
    plainWetPath (f);
    f.set ("mix", 100.0f);
    // With the delay off, the energy measured later can only come from the reverb. The long decay
    // keeps that tail well above the limit 100 to 200 ms after the switch.
    f.set ("dlyOn", 0.0f);
    f.set ("revDecay", 10.0f);
    f.set ("revOn", 0.0f);
    f.prepare();
    f.render (makeNoise (2, 4800, 0.5f));
    f.set ("revOn", 1.0f);
    const auto tail = f.render (makeImpulse (2, 9600, 0, 0.0f));
    EXPECT_GT (tail.getRMSLevel (0, 4800, 4800), 1.0e-3f) << "the reverb heard the noise while it was off";
}

TEST (ProcessorSections, PreDelayTimes)
{
    const auto impulse = makeImpulse (2, 24000);
    // At 120 beats per minute a quarter note is 500 ms, or 24000 samples, so the synced case hits
    // the 250 ms limit and gives 12000.
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        int expected;
    } cases[] = {
        { "0 ms is one sample", { { "revPredelay", 0.0f } }, 1 },
        { "100 ms", { { "revPredelay", 100.0f } }, 4800 },
        { "1/4 at 120 is limited to 250 ms", { { "revPreSync", 1.0f }, { "revPreDiv", 2.0f } }, 12000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture f (rate);
        f.quietTrigger();
        f.set ("dlyOn", 0.0f);
        // The dry impulse would otherwise be the first sound found, at sample 0, whatever the
        // pre-delay.
        f.set ("wetSolo", 1.0f);
        f.set ("hallEarly", 100.0f); // the hall's early reflections answer within a few milliseconds
        for (const auto& [id, value] : c.settings)
            f.set (id, value);
        f.prepare();
        const auto out = f.render (impulse);
        const auto onset = firstNonZero (out, 0);
        EXPECT_GE (onset, c.expected);
        EXPECT_LT (onset, c.expected + 2400) << "the hall answers within 50 ms of its input";
    }
}

TEST (ProcessorPreparation, SecondPreparationAtAnotherRateForgetsEarlierAudio)
{
    ProcessorFixture f (rate);
    f.prepare();
    f.render (makeNoise (2, 48000, 0.8f));
    f.sampleRate = 44100.0;
    f.prepare();
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    const auto out = f.render (silence);
    // The comparison is with exact zero, so the smallest remainder of the noise in a delay line,
    // reverb or filter fails it.
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 0, out.getNumSamples()), 0.0f);
}

TEST (ProcessorPreparation, SilenceFromAFreshProcessorIsExactlyZero)
{
    for (int engine = 0; engine < 3; ++engine)
    {
        SCOPED_TRACE (engine);
        ProcessorFixture f (rate);
        f.set ("revEngine", (float) engine);
        f.set ("shimmerAmount", 50.0f);
        f.prepare();
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        const auto out = f.render (silence);
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    }
}

TEST (ProcessorPreparation, BlockTwiceThePreparedSizeIsProcessedInFull)
{
    // Blocks of twice the prepared size sound exactly like blocks of the prepared size.
    const auto input = makeNoise (2, 4096, 0.5f);
    for (int engine = 0; engine < 3; ++engine)
    {
        SCOPED_TRACE (engine);
        juce::AudioBuffer<float> renders[2];
        for (int r = 0; r < 2; ++r)
        {
            ProcessorFixture f (rate, 256);
            plainWetPath (f);
            f.set ("revEngine", (float) engine);
            f.set ("mix", 100.0f);
            f.prepare();
            // The convolution engine is silent until a response is loaded. The helper's blocks of
            // 256 stay within the prepared size.
            if (engine == 2)
                loadTestImpulseResponse (*f.processor);
            // Changed only after preparation, so the second run hands blocks of 512 to a processor
            // prepared for 256.
            f.blockSize = r == 0 ? 256 : 512;
            renders[r] = f.render (input);
        }
        EXPECT_TRUE (allFinite (renders[1]));
        // Guards the comparison below, which two silent renders would also pass.
        EXPECT_GT (renders[0].getMagnitude (0, input.getNumSamples()), 0.01f);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (maxAbsDifference (renders[0], renders[1], c), 1.0e-4f);
    }
}

TEST (ProcessorRobustness, NonFiniteParameterValuesNeverReachAModule)
{
    ProcessorFixture f (rate);
    f.prepare();
    // The values are stored directly in the raw atomics, past the range handling of an ordinary
    // parameter change. NaN compares false with everything, so a clamp made of plain comparisons
    // would let it through.
    for (auto* param : f.processor->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            if (auto* raw = f.processor->apvts.getRawParameterValue (withId->paramID))
                raw->store (std::numeric_limits<float>::quiet_NaN());
    const auto out = f.render (makeNoise (2, 48000, 0.5f));
    EXPECT_TRUE (allFinite (out));
}

TEST (ProcessorRobustness, LoudNoiseWithEveryFeedbackAtItsMaximumStaysFinite)
{
    for (int engine = 0; engine < 2; ++engine)
    {
        SCOPED_TRACE (engine);
        ProcessorFixture f (rate);
        // A delay loop that gains 1.1 on each pass and repeats every millisecond would leave the
        // range of a float in about a second if nothing held it back: 1.1 to the power of 930 is
        // roughly 10 to the power of 38.5.
        const std::pair<const char*, float> extremes[] = {
            { "revEngine", (float) engine }, { "revSize", 100.0f }, { "revDecay", 20.0f }, { "revDamping", 0.0f }, { "hallBassMult", 4.0f }, { "hallCrossover", 2000.0f }, { "shimmerAmount", 100.0f }, { "shimmerFeedback", 100.0f }, { "shimmerInterval", 1.0f }, { "dlyFeedback", 110.0f }, { "dlySync", 0.0f }, { "dlyTime", 1.0f }, { "routing", 1.0f }, { "revFreeze", 0.0f }
        };
        for (const auto& [id, value] : extremes)
            f.set (id, value);
        f.prepare();
        const auto noise = makeNoise (2, 48000, 4.0f);
        // Ten minutes of audio for each engine through the same processor, so slow growth in a
        // loop has time to show. The noise peaks at about four times full scale.
        for (int second = 0; second < 600; ++second)
        {
            const auto out = f.render (noise);
            ASSERT_TRUE (allFinite (out)) << "after " << second << " s";
        }
    }
}

TEST (ProcessorAllocations, SteadyStateBlocksAllocateNothing)
{
    for (int engine = 0; engine < 3; ++engine)
    {
        SCOPED_TRACE (engine);
        ProcessorFixture f (rate);
        f.set ("revEngine", (float) engine);
        f.set ("shimmerAmount", 50.0f);
        f.set ("dlyPingPong", 1.0f);
        f.prepare();
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const auto noise = makeNoise (2, 512, 0.5f);
        block.makeCopyOf (noise);
        // One block runs uncounted, so that only work repeated in steady running is measured.
        f.processor->processBlock (block, midi);

        long allocations = 0;
        for (int i = 0; i < 50; ++i)
        {
            block.makeCopyOf (noise, true);
            if (i == 20)
            {
                // Moving the air shelf and the equaliser redesigns coefficients: still no allocation.
                f.set ("revAir", 40.0f);
                f.set ("eqLowGain", 6.0f);
                f.set ("eqLowType", 1.0f);
            }
            // The remaining 20 blocks, about 213 ms of audio, are still counted, so the crossfades
            // run under the counter and not just their first block.
            if (i == 30)
            {
                // So do the crossfades of switches and jumps.
                f.set ("revEngine", (float) ((engine + 1) % 3));
                f.set ("outOn", 0.0f);
                f.set ("revSize", 100.0f);
                f.set ("revFreeze", 1.0f);
                f.set ("trigMode", 1.0f);
            }
            // Created after the refill and the parameter changes, so allocations made by those are
            // left out and only processBlock is measured.
            AllocationCounter counter;
            f.processor->processBlock (block, midi);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0);
    }
}

TEST (ProcessorTimer, ShimmerFollowsTheReverbSwitch)
{
    ProcessorFixture f (rate);
    f.set ("revOn", 0.0f);
    f.processor->timerCallback();
    EXPECT_EQ (f.processor->apvts.getRawParameterValue ("shimOn")->load(), 0.0f);

    // The timer enforces the rule each time it runs, not just when the reverb is switched off, so
    // a later attempt to turn the shimmer on is reverted too.
    f.set ("shimOn", 1.0f);
    f.processor->timerCallback();
    EXPECT_EQ (f.processor->apvts.getRawParameterValue ("shimOn")->load(), 0.0f) << "undone while the reverb is off";

    // With the reverb on again the timer must leave the shimmer as it was set.
    f.set ("revOn", 1.0f);
    f.set ("shimOn", 1.0f);
    f.processor->timerCallback();
    EXPECT_EQ (f.processor->apvts.getRawParameterValue ("shimOn")->load(), 1.0f);
}
