#include <gtest/gtest.h>

#include "Engine/MeterReadings.h"

#include <vector>

namespace
{
using Readings = std::array<MeterReadings::Reading, MeterReadings::capacity>;

// Records `seconds` of blocks whose trigger value is the block's index, reading after every
// `blocksPerRead` blocks as a page would, and returns everything read.
std::vector<MeterReadings::Reading> run (int blockSize, double seconds, int blocksPerRead)
{
    MeterReadings meters;
    meters.prepare (48000.0);
    auto cursor = meters.currentCursor();
    std::vector<MeterReadings::Reading> all;
    Readings taken;
    const auto blocks = (int) (seconds * 48000.0 / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        meters.record ((float) b, 0.5f, blockSize);
        if ((b + 1) % blocksPerRead == 0)
        {
            const auto n = meters.readSince (cursor, taken);
            all.insert (all.end(), taken.begin(), taken.begin() + n);
        }
    }
    return all;
}
}

TEST (MeterReadings, ThirtyReadingsASecondInOrderWhateverTheBlockSize)
{
    struct Case
    {
        int blockSize;
        int blocksPerRead;
    };
    // a poll every ~66 ms; a block longer than a reading's 1600 samples repeats its value
    for (const auto c : { Case { 64, 50 }, Case { 512, 6 }, Case { 1600, 2 }, Case { 4096, 1 } })
    {
        const auto all = run (c.blockSize, 2.0, c.blocksPerRead);
        const auto expected = (int) (2.0 * 48000.0 / c.blockSize) * c.blockSize / 1600;
        EXPECT_NEAR ((int) all.size(), expected, 1) << c.blockSize;
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_LE (all[i - 1].triggerDb, all[i].triggerDb) << c.blockSize << " reading " << i;
        EXPECT_EQ (all.front().gain, 0.5f);
    }
}

TEST (MeterReadings, ALateReaderGetsTheNewestAndNothingTwice)
{
    MeterReadings meters;
    meters.prepare (48000.0);
    auto cursor = meters.currentCursor();
    Readings taken;
    EXPECT_EQ (meters.readSince (cursor, taken), 0) << "nothing before the first reading is due";

    for (int b = 0; b < 100; ++b) // 100 readings, far more than the ring keeps
        meters.record ((float) b, 1.0f, 1600);
    ASSERT_EQ (meters.readSince (cursor, taken), MeterReadings::capacity);
    EXPECT_EQ (taken.front().triggerDb, 100.0f - MeterReadings::capacity);
    EXPECT_EQ (taken[MeterReadings::capacity - 1].triggerDb, 99.0f);
    EXPECT_EQ (meters.readSince (cursor, taken), 0);

    // one block of ten seconds keeps to time without writing more than the ring holds
    meters.record (-6.0f, 0.25f, 480000);
    ASSERT_EQ (meters.readSince (cursor, taken), MeterReadings::capacity);
    EXPECT_EQ (taken.back().triggerDb, -6.0f);
    meters.record (-3.0f, 0.25f, 1600);
    ASSERT_EQ (meters.readSince (cursor, taken), 1);
    EXPECT_EQ (taken.front().triggerDb, -3.0f);
}
