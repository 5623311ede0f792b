#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The trigger meters as the scope draws them: one reading every 1/30 s of audio, kept in a short
// ring that the audio thread writes without locking. The page asks for them a few at a time, so
// that the trace keeps its time scale with fewer trips through the web view.
class MeterReadings
{
public:
    struct Reading
    {
        float triggerDb = -100.0f;
        float gain = 1.0f;
    };

    // The most readings one call can get back; more than a third of a second's worth, so a poll
    // that comes late still finds every reading it missed.
    static constexpr int capacity = 16;
    static constexpr double readingsPerSecond = 30.0;

    // With the chain's preparation, before the first block; no reading is due for the first 1/30 s.
    void prepare (double sampleRate) noexcept;
    // Audio thread, after each block: the meters as that block left them, once for each reading
    // that fell due in it (a long block repeats its value, so the readings keep to time).
    void record (float triggerDb, float gain, int numSamples) noexcept;

    // Any other thread: the readings written since `cursor` (at most `capacity`, oldest first)
    // into `out`; moves the cursor past them and returns how many there are. Readings that the
    // audio thread overwrote while they were copied are left out.
    int readSince (std::uint32_t& cursor, std::array<Reading, capacity>& out) const noexcept;
    // A cursor that has read everything so far.
    std::uint32_t currentCursor() const noexcept { return written.load (std::memory_order_acquire); }

private:
    std::array<std::atomic<float>, capacity> triggers {};
    std::array<std::atomic<float>, capacity> gains {};
    // Readings begun and finished: the reader tells from the first whether a slot changed under it.
    std::atomic<std::uint32_t> started { 0 };
    std::atomic<std::uint32_t> written { 0 };
    double samplesPerReading = 1600.0;
    double samplesSinceReading = 0.0;
};
