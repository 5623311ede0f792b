/*
 * Checks the delay line and the one-pole coefficient against values that can be worked out by
 * hand, or against a slower path that must give the same result. Most cases write a known
 * sequence, then read at whole, fractional and out-of-range delays, which are clamped to between 1
 * and capacity - 2. The later tests compare the free read with its two alternatives, a tap made
 * once per delay and a block read ahead of its writes. Both comparisons depend on reading before
 * writing at each step, since a write shifts what every delay refers to.
 */
#include <gtest/gtest.h>

#include "DSP/DelayLine.h"
#include "SignalMeasure.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{
// A line of the given capacity into which 1, 2, 3, ... have been written, so the sample written
// k calls ago is count + 1 - k.
DelayLine lineWithRamp (int capacity, int count)
{
    DelayLine line;
    line.setCapacity (capacity);
    // Starting at 1 keeps the ramp distinct from the zeros of a fresh line, so a read that lands
    // on an unwritten sample shows up.
    for (int i = 1; i <= count; ++i)
        line.write ((float) i);
    return line;
}

// Every ordered comparison with NaN is false, so how a clamp is written decides whether NaN ends
// at a limit or passes through. The cases below expect the lower limit.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
}

TEST (DelayLine, ReadsClampInterpolateAndWrap)
{
    struct Case
    {
        const char* name;
        int capacity;
        int written;
        float delay;
        float expected;
    };
    // Expected is written + 1 minus the clamped delay. With 12 written, delay 3.25 lies between 10
    // (three back) and 9 (four back): 0.75 * 10 + 0.25 * 9 = 9.75.
    const Case cases[] = {
        { "delay 1 is the last sample written", 10, 5, 1.0f, 5.0f },
        { "delay 3", 10, 5, 3.0f, 3.0f },
        { "below 1 reads at 1", 10, 5, 0.5f, 5.0f },
        { "zero reads at 1", 10, 5, 0.0f, 5.0f },
        { "negative reads at 1", 10, 5, -3.0f, 5.0f },
        { "not a number reads at 1", 10, 5, notANumber, 5.0f },
        { "9 in a line of 10 reads at 8", 10, 20, 9.0f, 13.0f },
        { "8 in a line of 10", 10, 20, 8.0f, 13.0f },
        { "infinity reads at capacity - 2", 10, 20, infinity, 13.0f },
        { "1.5 is the mean of delays 1 and 2", 10, 5, 1.5f, 4.5f },
        { "fraction across the wrap", 10, 12, 3.25f, 9.75f },
        { "interpolation across the end of the buffer", 10, 11, 1.5f, 10.5f },
        { "after many wraps", 10, 1234, 4.25f, 1230.75f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto line = lineWithRamp (c.capacity, c.written);
        EXPECT_FLOAT_EQ (line.read (c.delay), c.expected);
    }
}

TEST (DelayLine, LinesBelowFourSamplesReadSilenceAndTakeWrites)
{
    for (int capacity : { 0, 1, 3, -5 })
    {
        SCOPED_TRACE (capacity);
        auto line = lineWithRamp (capacity, 7);
        for (float delay : { 0.0f, 1.0f, 2.0f, 100.0f })
            EXPECT_EQ (line.read (delay), 0.0f);
    }

    DelayLine unsized;
    unsized.write (1.0f);
    EXPECT_EQ (unsized.read (1.0f), 0.0f);

    // With capacity 4 the longest delay is 4 - 2 = 2, so this read sits right at the limit: 7 + 1
    // - 2 = 6.
    EXPECT_EQ (lineWithRamp (4, 7).read (2.0f), 6.0f) << "four samples is the smallest line that reads";
}

TEST (DelayLine, ClearSilencesButKeepsTheWritePosition)
{
    auto line = lineWithRamp (10, 6);
    line.clear();
    // Steps of 0.5 are exact in binary, so the loop really reaches 8, the longest delay of a line
    // of 10.
    for (float delay = 1.0f; delay <= 8.0f; delay += 0.5f)
        EXPECT_EQ (line.read (delay), 0.0f);

    line.write (7.0f);
    EXPECT_EQ (line.read (1.0f), 7.0f);
    EXPECT_EQ (line.read (2.0f), 0.0f);

    line.setCapacity (10); // resizing zero-fills and starts again at position 0
    for (int i = 0; i < 10; ++i)
        line.write ((float) i);
    EXPECT_EQ (line.read (1.0f), 9.0f);
}

TEST (OnePoleCoefficient, LimitsTheFrequency)
{
    struct Case
    {
        const char* name;
        float requested;
        float usedAs;
        double sampleRate;
    };
    // The upper limit is 0.49 times the sample rate: 0.49 * 44100 = 21609. At a rate of 3 that
    // would be 1.47, so the floor of 2 Hz takes over.
    const Case cases[] = {
        { "0 Hz acts as 1 Hz", 0.0f, 1.0f, 48000.0 },
        { "negative acts as 1 Hz", -500.0f, 1.0f, 48000.0 },
        { "not a number acts as 1 Hz", notANumber, 1.0f, 48000.0 },
        { "30 kHz at 44.1 kHz is 21609 Hz", 30000.0f, 21609.0f, 44100.0 },
        { "infinity is the upper limit", infinity, 21609.0f, 44100.0 },
        { "the upper limit is never below 2 Hz", 50.0f, 2.0f, 3.0 },
        { "inside the range unchanged", 1000.0f, 1000.0f, 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto coefficient = onePoleCoefficient (c.requested, c.sampleRate);
        // Both sides call the same function, so this pins down the limits only; the formula itself
        // is measured in the next test.
        EXPECT_FLOAT_EQ (coefficient, onePoleCoefficient (c.usedAs, c.sampleRate));
        EXPECT_GE (coefficient, 0.0f);
        EXPECT_LE (coefficient, 1.0f);
    }
}

TEST (OnePoleCoefficient, LowPassIsThreeDecibelsDownAtItsCorner)
{
    constexpr double rate = 48000.0;
    for (float corner : { 100.0f, 500.0f, 1000.0f })
    {
        SCOPED_TRACE (corner);
        const auto c = onePoleCoefficient (corner, rate);
        auto response = SignalMeasure::impulse (48000);
        float y = 0.0f;
        // Filters in place: each x is read as input before the output replaces it, leaving the
        // impulse response in the buffer.
        for (auto& x : response)
            x = (y += (x - y) * c);

        EXPECT_NEAR (SignalMeasure::magnitudeDbAt (response, 0.0, rate), 0.0, 0.01);
        EXPECT_NEAR (SignalMeasure::magnitudeDbAt (response, corner, rate), -3.0, 0.15);
    }
}

TEST (DelayLine, FixedTapReadsWhatTheFreeReadReads)
{
    DelayLine line;
    line.setCapacity (64);
    // Neighbouring values differ by +14 or -9, so a tap that is off by one sample cannot pass
    // unnoticed.
    for (int i = 0; i < 150; ++i) // wrapped more than twice, so taps cross the buffer's end
        line.write ((float) ((i * 37) % 23) - 11.0f);

    for (const auto delay : { 0.5f, 1.0f, 1.25f, 2.0f, 7.5f, 31.999f, 61.0f, 62.0f, 90.0f })
    {
        SCOPED_TRACE (delay);
        // The tap is made once and then used across all the writes below, so it must follow the
        // moving write position. The 70 steps are more than the 64 samples of the line.
        const auto tap = line.makeTap (delay);
        for (int step = 0; step < 70; ++step)
        {
            ASSERT_NEAR (line.read (tap), line.read (delay), 1.0e-4f) << "after " << step << " more writes";
            line.write ((float) step);
        }
    }
}

// Reading a block ahead must give what reading and writing sample by sample gives, to the bit:
// at every write position, across the buffer's end, and for fractions whose rounding shifts
// where the read position crosses a power of two.
TEST (DelayLine, ReadingAheadReadsWhatReadThenWriteReads)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto noise = SignalMeasure::whiteNoise (200000, 1.0f, 3);

    for (const auto capacity : { 4, 5, 17, 64, 1000, 14412, 96012, 384012 })
    {
        std::vector<float> delays { 0.5f, 1.0f, 1.5f, 2.0f, std::nextafter (2.0f, 3.0f), std::nextafter (3.0f, 2.0f), 3.0f,
                                    (float) capacity - 2.0f, (float) capacity - 2.5f, (float) capacity + 5.0f,
                                    notANumber, infinity, -3.0f };
        for (int i = 0; i < 20; ++i)
        {
            const auto whole = 2.0f + std::floor (unit (random) * (float) (capacity - 4));
            delays.push_back (whole + unit (random));                  // any fraction
            // Fractions run from 1/2 down to 2^-20. Above 262144 floats are 1/32 apart, so in the
            // longest line the smallest fractions round away and leave a whole delay.
            delays.push_back (whole + std::ldexp (1.0f, -1 - i % 20)); // fractions of one bit
            delays.push_back (std::nextafter (whole, 0.0f));           // just below a whole sample
        }

        DelayLine line;
        line.setCapacity (capacity);
        size_t fed = 0;
        // The index wraps because the longest line holds more samples than the noise has.
        const auto feed = [&] (int count) { for (int i = 0; i < count; ++i) line.write (noise[fed++ % noise.size()]); };
        feed (capacity + 7);

        // Short lines from every write position, longer ones from a few.
        const auto starts = capacity <= 100 ? capacity : 8;
        for (const auto delay : delays)
            for (int start = 0; start < starts; ++start)
            {
                SCOPED_TRACE ("capacity " + std::to_string (capacity) + ", delay " + std::to_string (delay));
                feed (capacity <= 100 ? 1 : (int) (unit (random) * (float) capacity)); // a new write position

                // Delays below 2 give a limit of 0. The block is then empty, and only the later
                // reads are compared.
                const auto length = std::min (line.getReadAheadLimit (delay), 3000);
                std::vector<float> ahead ((size_t) std::max (0, length)), written (ahead.size());
                for (auto& x : written)
                    x = noise[fed++ % noise.size()];

                // Copied before the block is written, so both lines start from the same contents
                // and write position.
                auto oneByOne = line;
                line.readAhead (delay, ahead.data(), length);
                line.write (written.data(), length);
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_EQ (ahead[(size_t) i], oneByOne.read (delay)) << "read " << i;
                    oneByOne.write (written[(size_t) i]);
                }
                // Equal reads alone would not show that the block write stored its samples
                // correctly, so both lines are also compared afterwards, from the newest sample to
                // the oldest readable one.
                for (const auto later : { 1.0f, 2.5f, (float) capacity / 2.0f, (float) capacity - 2.0f })
                    ASSERT_EQ (line.read (later), oneByOne.read (later)) << "the block's writes at delay " << later;
            }
    }
}

TEST (DelayLine, ReadAheadLimitKeepsTheReadsClearOfTheBlocksWrites)
{
    struct Case
    {
        const char* name;
        int capacity;
        float delay;
        int limit;
    };
    // The limit is the whole part of the clamped delay, less one: 10.7 gives 10 - 1 = 9, and 500
    // is first clamped to 98, giving 97.
    const Case cases[] = {
        { "below two samples nothing reads ahead", 100, 1.9f, 0 },
        { "2 samples: one", 100, 2.0f, 1 },
        { "a fraction counts as the whole below it", 100, 10.7f, 9 },
        { "the delay is clamped to capacity - 2", 100, 500.0f, 97 },
        { "not a number reads at 1", 100, notANumber, 0 },
        { "a line below four samples never reads", 3, 50.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayLine line;
        line.setCapacity (c.capacity);
        EXPECT_EQ (line.getReadAheadLimit (c.delay), c.limit);
    }
}
