#pragma once

#include <chrono>
#include <cstdint>

// How long the audio thread may wait within a block in real time: as long as the audio it has
// produced stays ahead of the wall clock. A host that processes ahead has that time to spare; one
// that calls later than the audio produced so far lasts moves the clock on, so time the host lost
// never counts as time to spare.
class RealTimeDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    void prepare (double newSampleRate) noexcept;
    // The next block starts the clock afresh.
    void reset() noexcept { started = false; }

    // When a block of numSamples that starts now must be done: half its duration after the audio
    // produced before it runs out. Reads the clock; wait-free.
    Clock::time_point next (int numSamples) noexcept;

private:
    Clock::duration duration (std::int64_t numSamples) const noexcept;

    double sampleRate = 44100.0;
    bool started = false;
    Clock::time_point start;
    std::int64_t produced = 0;
};
