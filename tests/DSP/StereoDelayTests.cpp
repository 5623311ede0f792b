/*
 * Drives a StereoDelay with impulses, noise and sines and checks where its echoes land, how loud
 * they get and that the same input gives the same output however it is cut into blocks. process
 * works in place, so render overwrites its own copy of the input and returns it as the output.
 * Most of the tests start from settledDelay, because a new time is reached by a glide and an echo
 * is sure of its exact sample once that glide is over. Tests that compare renders build a new
 * delay for each, so no echoes carry over.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "DSP/Params.h"
#include "DSP/StereoDelay.h"
#include "SignalMeasure.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr int blockSize = 512;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The two channels must have the same length: render takes the sample count from the left one and
// uses it for both.
struct Stereo
{
    std::vector<float> left, right;
};

// The band edges as wide as they go, so an impulse's echo is one clear peak on its own sample.
StereoDelay::Params wideOpen (float timeLeftMs, float feedback)
{
    // pingPong and timeRightMs keep their defaults, so a test that needs them sets them
    // afterwards.
    StereoDelay::Params p;
    p.timeLeftMs = timeLeftMs;
    p.feedback = feedback;
    p.lowCutHz = 20.0f;
    p.highCutHz = 20000.0f;
    return p;
}

Stereo render (StereoDelay& delay, Stereo input)
{
    for (size_t start = 0; start < input.left.size(); start += blockSize)
    {
        const auto n = (int) std::min<size_t> (blockSize, input.left.size() - start);
        delay.process (input.left.data() + start, input.right.data() + start, n);
    }
    return input;
}

Stereo silence (int length) { return { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) }; }

// A delay prepared with its defaults that has then been given the parameters and had time to
// glide to them, with the glide's input forgotten.
StereoDelay settledDelay (double sampleRate, const StereoDelay::Params& params)
{
    StereoDelay delay;
    delay.prepare (sampleRate);
    delay.setParameters (params);
    render (delay, silence ((int) (2.0 * sampleRate)));
    // Clears the lines but must leave the delay at the time just reached: a 250 ms setting has to
    // give its echo at sample 12000, not at the default's 18000.
    delay.reset();
    return delay;
}

// With rightToo false the impulse goes into the left channel alone, which lets a ping-pong test
// see the echoes cross over.
Stereo impulseResponse (StereoDelay& delay, int length, bool rightToo = true)
{
    return render (delay, { SignalMeasure::impulse (length), rightToo ? SignalMeasure::impulse (length) : std::vector<float> ((size_t) length) });
}

// Answers -1 when no echo is found at the 0.05 threshold, a position no test expects, so a missing
// echo fails the comparison instead of reading an empty list.
int firstEchoSample (const std::vector<float>& signal)
{
    const auto echoes = SignalMeasure::findEchoes (signal, 0.05f);
    return echoes.empty() ? -1 : echoes.front().sample;
}
}

TEST (StereoDelay, SettledEchoLandsOnItsSample)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        float timeMs;
        int expectedSample;
    };
    // Samples are the time in ms times rate / 1000. For the note values, a quarter lasts 60000 /
    // bpm ms: at 120 bpm that is 500 ms or 24000 samples, a triplet quarter two thirds of it,
    // 16000, and a dotted eighth three quarters, 18000. At 1000 Hz a 1 ms delay would be one
    // sample, and the floor of 2 takes over.
    const Case cases[] = {
        { "1 ms", 48000.0, 1.0f, 48 },
        { "below 1 ms acts as 1 ms", 48000.0, 0.2f, 48 },
        { "10 ms", 48000.0, 10.0f, 480 },
        { "250 ms from the default 375", 48000.0, 250.0f, 12000 },
        { "1 s at 44.1 kHz", 44100.0, 1000.0f, 44100 },
        { "2000 ms", 48000.0, 2000.0f, 96000 },
        { "above 2000 ms acts as 2000 ms", 48000.0, 5000.0f, 96000 },
        { "never below 2 samples", 1000.0, 1.0f, 2 },
        { "1/8 at 120 bpm", 48000.0, Params::divisionToMs (120.0, 3), 12000 },
        { "1/4 at 120 bpm", 48000.0, Params::divisionToMs (120.0, 2), 24000 },
        { "1/16 at 120 bpm", 48000.0, Params::divisionToMs (120.0, 4), 6000 },
        { "1/8. at 120 bpm", 48000.0, Params::divisionToMs (120.0, 7), 18000 },
        { "1/4T at 120 bpm", 48000.0, Params::divisionToMs (120.0, 9), 16000 },
        { "1/4 at 90 bpm", 48000.0, Params::divisionToMs (90.0, 2), 32000 },
        { "1/8 at 150 bpm at 44.1 kHz", 44100.0, Params::divisionToMs (150.0, 3), 8820 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto delay = settledDelay (c.sampleRate, wideOpen (c.timeMs, 0.0f));
        const auto out = impulseResponse (delay, c.expectedSample + 200);
        EXPECT_EQ (firstEchoSample (out.left), c.expectedSample);
        EXPECT_EQ (firstEchoSample (out.right), c.expectedSample);
    }
}

TEST (StereoDelay, TimeChangesGlideInsteadOfJumping)
{
    auto delay = settledDelay (48000.0, wideOpen (100.0f, 0.0f));
    // The impulse enters right after the change from 100 ms, 4800 samples, to 200 ms, 9600
    // samples. An instant jump would put the echo on 9600 and an ignored change on 4800; while the
    // time glides it falls between.
    delay.setParameters (wideOpen (200.0f, 0.0f));
    const auto out = impulseResponse (delay, 20000);
    const auto echo = firstEchoSample (out.left);
    EXPECT_GT (echo, 4800);
    EXPECT_LT (echo, 9600);
}

TEST (StereoDelay, PingPongAlternatesLeftAndRight)
{
    constexpr float feedback = 0.5f;
    auto params = wideOpen (100.0f, feedback);
    params.pingPong = true;
    params.timeRightMs = 50.0f;
    auto delay = settledDelay (48000.0, params);
    // The first left echo comes at 4800, and each crossing adds 2400 on the way right or 4800 on
    // the way back: 7200, 12000, 14400. The next left echo would be at 19200, past the 16000
    // rendered, so each side has exactly two.
    const auto out = impulseResponse (delay, 16000, false);

    const auto left = SignalMeasure::findEchoes (out.left, 0.02f);
    const auto right = SignalMeasure::findEchoes (out.right, 0.02f);
    ASSERT_EQ (left.size(), 2u);
    ASSERT_EQ (right.size(), 2u);
    EXPECT_EQ (left[0].sample, 4800) << "timeLeft";
    EXPECT_EQ (right[0].sample, 7200) << "then a further timeRight";
    EXPECT_EQ (left[1].sample, 12000);
    EXPECT_EQ (right[1].sample, 14400);

    EXPECT_GT (left[0].peak, 0.4f) << "half the input level, band-passed";
    EXPECT_LE (left[0].peak, 0.5f);
    EXPECT_GT (right[0].peak, 0.8f * feedback * left[0].peak);
    EXPECT_LE (right[0].peak, feedback * left[0].peak);
}

TEST (StereoDelay, RightTimeHasNoEffectWithoutPingPong)
{
    const auto noise = SignalMeasure::whiteNoise (30000, 0.5f, 7);
    std::vector<Stereo> outs;
    for (float timeRightMs : { 10.0f, 250.0f, 1800.0f })
    {
        auto params = wideOpen (100.0f, 0.6f);
        params.timeRightMs = timeRightMs;
        auto delay = settledDelay (48000.0, params);
        outs.push_back (render (delay, { noise, SignalMeasure::whiteNoise (30000, 0.5f, 8) }));
    }
    EXPECT_EQ (outs[0].left, outs[1].left);
    EXPECT_EQ (outs[0].right, outs[1].right);
    EXPECT_EQ (outs[0].right, outs[2].right);

    // Both channels use the left time here: the right echo is due at 4800 samples, where 50 ms
    // would put it at 2400.
    auto params = wideOpen (100.0f, 0.0f);
    params.timeRightMs = 50.0f;
    auto delay = settledDelay (48000.0, params);
    EXPECT_EQ (firstEchoSample (impulseResponse (delay, 6000).right), 4800);
}

TEST (StereoDelay, HowTheBlocksAreCutChangesNothing)
{
    // Each starts settled at one time and is given another: it glides, arrives within the render,
    // then holds. The shortest lines read ahead a sample or a few at a time.
    struct Case
    {
        const char* name;
        double sampleRate;
        float fromMs, toMs;
        bool pingPong;
    };
    const Case cases[] = {
        { "2 samples, the shortest", 1000.0, 1.0f, 1.0f, false },
        { "8 samples, ping-pong", 8000.0, 1.0f, 1.0f, true },
        { "gliding up to a fraction of a sample", 48000.0, 3.0f, 10.31f, true },
        { "gliding down, a fraction at 44.1 kHz", 44100.0, 400.0f, 375.0f, false },
        { "1 s, blocks far shorter than the delay", 96000.0, 1000.0f, 1000.0f, true },
    };
    // Blocks of 4096 are far longer than the 2-sample line, so many of the echoes read in a call
    // were written during that same call.
    const int blockSizes[] = { 1, 2, 3, 7, 255, 256, 257, 4096 };

    for (const auto& c : cases)
    {
        const auto renderInBlocks = [&c] (int blockLength) {
            auto from = wideOpen (c.fromMs, 0.8f);
            auto to = wideOpen (c.toMs, 0.8f);
            from.pingPong = to.pingPong = c.pingPong;
            // Both settings share the right time, so the left time is the one that glides.
            from.timeRightMs = to.timeRightMs = 0.6f * c.toMs;
            auto delay = settledDelay (c.sampleRate, from);
            const auto length = (int) (1.5 * c.sampleRate);
            Stereo signal { SignalMeasure::whiteNoise (length, 0.5f, 31), SignalMeasure::whiteNoise (length, 0.5f, 32) };
            for (int start = 0; start < length; start += blockLength)
            {
                // Sent again before every block. Repeating the same target must not restart or
                // bend the glide, or blocks of 1 would differ from blocks of 4096.
                delay.setParameters (to);
                delay.process (signal.left.data() + start, signal.right.data() + start, std::min (blockLength, length - start));
            }
            return signal;
        };

        const auto reference = renderInBlocks (blockSize);
        // Two silent renders would be equal as well, so the reference has to carry real signal
        // before the comparisons mean anything.
        ASSERT_GT (SignalMeasure::energy (reference.left), 1.0) << c.name;
        for (const auto length : blockSizes)
        {
            SCOPED_TRACE (std::string (c.name) + ", blocks of " + std::to_string (length));
            const auto cut = renderInBlocks (length);
            EXPECT_EQ (cut.left, reference.left);
            EXPECT_EQ (cut.right, reference.right);
        }
    }
}

TEST (StereoDelay, FeedbackIsLimitedToTheRangeZeroTo110Percent)
{
    // One second holds 100 passes of a 10 ms delay, so even a small difference in the feedback
    // used grows into different samples.
    auto renderWith = [] (float feedback) {
        auto delay = settledDelay (48000.0, wideOpen (10.0f, feedback));
        return impulseResponse (delay, 48000).left;
    };
    struct Case
    {
        const char* name;
        float given;
        float actsAs;
    };
    const Case cases[] = {
        { "above 1.1 acts as 1.1", 1.5f, 1.1f },
        { "far above acts as 1.1", 100.0f, 1.1f },
        { "negative acts as 0", -0.5f, 0.0f },
        { "far negative acts as 0", -100.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (renderWith (c.given), renderWith (c.actsAs));
    }

    EXPECT_NE (renderWith (1.1f), renderWith (1.0f)) << "1.1 itself is accepted";
    EXPECT_EQ (SignalMeasure::findEchoes (renderWith (0.0f), 0.01f).size(), 1u) << "no repeats without feedback";
}

TEST (StereoDelay, LoopIsLinearWellBelowFullScale)
{
    // Short repeats that die away: twice the input at -40 dBFS gives twice the echoes.
    for (const auto pingPong : { false, true })
    {
        SCOPED_TRACE (pingPong ? "ping-pong" : "plain");
        const auto renderAt = [pingPong] (float level) {
            auto params = wideOpen (10.0f, 0.9f);
            params.pingPong = pingPong;
            auto delay = settledDelay (48000.0, params);
            return render (delay, { SignalMeasure::whiteNoise (48000, level, 5), SignalMeasure::whiteNoise (48000, level, 6) });
        };
        const auto quiet = renderAt (0.01f), louder = renderAt (0.02f);
        for (const auto channel : { &Stereo::left, &Stereo::right })
        {
            const auto& a = quiet.*channel;
            const auto& b = louder.*channel;
            float worst = 0.0f;
            for (size_t i = 0; i < a.size(); ++i)
                worst = std::max (worst, std::abs (b[i] - 2.0f * a[i]));
            EXPECT_LT (20.0f * std::log10 (worst / SignalMeasure::peakMagnitude (b)), -80.0f);
        }
    }
}

TEST (StereoDelay, SustainingLoopSettlesBelowFullScale)
{
    // 110 % feedback after a second of full-scale noise: the echoes grow until the feedback
    // saturates and then ring on, every 10 s below 0 dBFS peak and -3 dBFS RMS, and still sound
    // after a minute.
    for (const auto pingPong : { false, true })
    {
        SCOPED_TRACE (pingPong ? "ping-pong" : "plain");
        StereoDelay::Params params;
        params.feedback = 1.1f;
        params.pingPong = pingPong;
        auto delay = settledDelay (48000.0, params);
        constexpr int length = 60 * 48000;
        Stereo input { SignalMeasure::whiteNoise (48000, 1.0f, 7), SignalMeasure::whiteNoise (48000, 1.0f, 8) };
        // resize appends zeros, so one second of noise is followed by 59 s of silence and what
        // sounds later comes from the loop.
        input.left.resize (length);
        input.right.resize (length);
        const auto out = render (delay, input);

        // Energy over length is the mean square, hence 10 and not 20 times the logarithm. A silent
        // stretch gives minus infinity, which passes the upper limit, so the check on the last
        // second is what catches a loop that died.
        const auto rmsDb = [] (const std::vector<float>& x, int from, int to) {
            return 10.0 * std::log10 (SignalMeasure::energy (x, from, to) / (double) (to - from));
        };
        for (const auto channel : { &Stereo::left, &Stereo::right })
        {
            const auto& x = out.*channel;
            for (int start = 0; start < length; start += 10 * 48000)
            {
                SCOPED_TRACE (std::to_string (start / 48000) + " s");
                EXPECT_LE (SignalMeasure::peakMagnitude (x, start, start + 10 * 48000), 1.0f);
                EXPECT_LT (rmsDb (x, start, start + 10 * 48000), -3.0);
            }
            EXPECT_GT (rmsDb (x, length - 48000, length), -40.0);
        }
    }
}

TEST (StereoDelay, FullFeedbackOnLoudInputStaysFiniteAndBounded)
{
    struct Case
    {
        const char* name;
        float timeMs;
        bool pingPong;
        float amplitude;
    };
    const Case cases[] = {
        { "1 ms, full scale", 1.0f, false, 1.0f },
        { "1 ms, far above full scale", 1.0f, false, 1000.0f },
        { "250 ms", 250.0f, false, 1.0f },
        { "ping-pong, 1 ms", 1.0f, true, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto params = wideOpen (c.timeMs, 1.1f);
        params.pingPong = c.pingPong;
        auto delay = settledDelay (48000.0, params);
        constexpr int length = 10 * 48000;
        const auto out = render (delay, { SignalMeasure::sine (length, 440.0, 48000.0, c.amplitude),
                                          SignalMeasure::whiteNoise (length, c.amplitude) });
        EXPECT_TRUE (SignalMeasure::allFinite (out.left));
        EXPECT_TRUE (SignalMeasure::allFinite (out.right));
        // The same limit holds for the input at 1000 times full scale, so the output must be held
        // by saturation and not follow the input's level.
        EXPECT_LT (SignalMeasure::peakMagnitude (out.left), 20.0f);
        EXPECT_LT (SignalMeasure::peakMagnitude (out.right), 20.0f);
    }
}

TEST (StereoDelay, NonFiniteInputNeverComesOutAndResetRecovers)
{
    for (float bad : { notANumber, infinity, -infinity })
    {
        SCOPED_TRACE (bad);
        for (bool pingPong : { false, true })
        {
            // At 110 % feedback a bad value that got into the lines would come round every 5 ms,
            // about 20 times in the 4800 samples, rather than fade.
            auto params = wideOpen (5.0f, 1.1f);
            params.pingPong = pingPong;
            params.timeRightMs = 5.0f;
            auto delay = settledDelay (48000.0, params);
            auto input = silence (4800);
            input.left[10] = bad;
            input.right[20] = bad;
            const auto out = render (delay, input);
            EXPECT_TRUE (SignalMeasure::allFinite (out.left));
            EXPECT_TRUE (SignalMeasure::allFinite (out.right));

            delay.reset();
            // Echoes on their proper samples show that reset brought the delay back: 5 ms is 240
            // samples, and in ping-pong the right side follows another 240 later, at 480.
            const auto after = impulseResponse (delay, 1000);
            EXPECT_EQ (firstEchoSample (after.left), 240);
            EXPECT_EQ (firstEchoSample (after.right), pingPong ? 480 : 240);
        }
    }
}

TEST (StereoDelay, NonFiniteParametersTakeTheDefaults)
{
    StereoDelay delay;
    delay.prepare (48000.0);
    // The values go by position: left time, feedback, low cut, high cut, pingPong, right time.
    // pingPong stays true, which shows that bad fields are replaced one by one and the rest kept.
    delay.setParameters ({ notANumber, infinity, -infinity, notANumber, true, infinity });
    const auto& p = delay.getParameters();
    const StereoDelay::Params defaults;
    EXPECT_EQ (p.timeLeftMs, defaults.timeLeftMs);
    EXPECT_EQ (p.feedback, defaults.feedback);
    EXPECT_EQ (p.lowCutHz, defaults.lowCutHz);
    EXPECT_EQ (p.highCutHz, defaults.highCutHz);
    EXPECT_TRUE (p.pingPong);
    EXPECT_EQ (p.timeRightMs, defaults.timeRightMs);

    auto params = wideOpen (notANumber, 0.0f);
    auto settled = settledDelay (48000.0, params);
    EXPECT_EQ (firstEchoSample (impulseResponse (settled, 20000).left), 18000) << "375 ms";
}

TEST (StereoDelay, SteadyStateDoesNotAllocate)
{
    StereoDelay delay;
    delay.prepare (48000.0);
    auto block = silence (blockSize);
    block.left[0] = 1.0f;

    AllocationCounter scope;
    for (int i = 0; i < 200; ++i)
    {
        // Runs the left time from 1 ms to 1792 ms and flips pingPong on every block, so the delay
        // is gliding and switching while allocations are counted. From the second call on, the
        // input is the previous call's output, because the block is reused.
        auto params = wideOpen (1.0f + (float) i * 9.0f, 0.9f);
        params.pingPong = (i % 2) == 0;
        delay.setParameters (params);
        delay.process (block.left.data(), block.right.data(), blockSize);
    }
    delay.reset();
    EXPECT_EQ (scope.count(), 0);
}
