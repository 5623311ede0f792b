#include <gtest/gtest.h>

#include "AllocationCounter.h"

#include <memory>
#include <thread>
#include <vector>

// The zero-allocation checks of the audio code are only as good as the counter behind them.
TEST (AllocationCounter, CountsThisThreadsAllocationsSinceItsStart)
{
    AllocationCounter outer;
    auto one = std::make_unique<int> (1);
    EXPECT_EQ (outer.count(), 1);

    {
        AllocationCounter inner;
        std::vector<float> block (512);
        auto aligned = std::make_unique<std::aligned_storage_t<64, 64>>();
        EXPECT_EQ (inner.count(), 2);
    }
    EXPECT_EQ (outer.count(), 3);

    AllocationCounter quiet;
    std::thread other ([] { std::vector<int> elsewhere (100); });
    const auto afterStart = quiet.count(); // starting a thread may allocate here
    other.join();
    EXPECT_EQ (quiet.count(), afterStart) << "another thread's allocations are not counted";
}
