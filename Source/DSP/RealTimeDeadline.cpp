/*
 * Counts samples to set each block's deadline, moving the clock's start when the caller falls
 * behind.
 */
#include "RealTimeDeadline.h"

void RealTimeDeadline::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

RealTimeDeadline::Clock::time_point RealTimeDeadline::next (int numSamples) noexcept
{
    const auto now = Clock::now();
    if (! started || now > start + duration (produced))
    {
        // The count survives a reset, so subtracting it makes a first block of 480 samples at 48
        // kHz due in 5 ms.
        start = now - duration (produced);
        started = true;
    }
    const auto deadline = start + duration (produced) + duration (numSamples) / 2;
    produced += numSamples;
    return deadline;
}

RealTimeDeadline::Clock::duration RealTimeDeadline::duration (std::int64_t numSamples) const noexcept
{
    return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> ((double) numSamples / sampleRate));
}
