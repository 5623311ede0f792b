#include "Engine/MeterReadings.h"

#include <algorithm>

void MeterReadings::prepare (double sampleRate) noexcept
{
    samplesPerReading = sampleRate > 0.0 ? sampleRate / readingsPerSecond : 1600.0;
    samplesSinceReading = 0.0;
}

void MeterReadings::record (float triggerDb, float gain, int numSamples) noexcept
{
    samplesSinceReading += std::max (0, numSamples);
    for (int i = 0; samplesSinceReading >= samplesPerReading; ++i)
    {
        samplesSinceReading -= samplesPerReading;
        if (i >= capacity)
            continue; // a block longer than the ring: only its last readings could be read anyway
        const auto index = written.load (std::memory_order_relaxed);
        // Sequentially consistent, so a reader that sees the new value also sees that the slot began
        // to change (fences would say the same, but the thread sanitizer cannot follow them).
        started.store (index + 1);
        triggers[index % capacity].store (triggerDb);
        gains[index % capacity].store (gain);
        written.store (index + 1, std::memory_order_release);
    }
}

int MeterReadings::readSince (std::uint32_t& cursor, std::array<Reading, capacity>& out) const noexcept
{
    const auto end = written.load (std::memory_order_acquire);
    auto first = end - cursor > (std::uint32_t) capacity ? end - (std::uint32_t) capacity : cursor;
    for (auto i = first; i != end; ++i)
        out[(size_t) (i - first)] = { triggers[i % capacity].load(), gains[i % capacity].load() };

    // A slot is safe when the writer had not begun to come round to it again before it was copied.
    const auto now = started.load();
    const auto overwritten = now - first > (std::uint32_t) capacity ? now - first - (std::uint32_t) capacity : 0u;
    const auto count = (int) (end - first);
    const auto skip = (int) std::min<std::uint32_t> (overwritten, (std::uint32_t) count);
    if (skip > 0)
        std::copy (out.begin() + skip, out.begin() + count, out.begin());
    cursor = end;
    return count - skip;
}
