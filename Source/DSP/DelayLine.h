#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Circular buffer with a linearly interpolated fractional read: the one delay primitive that
// every delay-based module, the pre-delay and the lookahead are built from.
class DelayLine
{
public:
    // Sizes the line (zero-filled, write position 0). The only call that allocates.
    void setCapacity (int numSamples);
    int getCapacity() const noexcept { return (int) buffer.size(); }

    // An unsized line (capacity 0) takes the write and forgets it, like any line too short to read.
    void write (float x) noexcept
    {
        if (buffer.empty())
            return;

        buffer[(size_t) writePosition] = x;
        if (++writePosition == (int) buffer.size())
            writePosition = 0;
    }

    // Delays are clamped to [1, capacity - 2]; a line below 4 samples reads silence. Inline: the
    // reverbs read dozens of taps per sample.
    float read (float delaySamples) const noexcept
    {
        const auto capacity = (int) buffer.size();
        if (capacity < 4)
            return 0.0f;

        const auto position = readPosition (writePosition, limitDelay (delaySamples));
        const auto i = (int) position;
        const auto frac = position - (float) i;
        const auto next = i + 1 == capacity ? 0 : i + 1;
        return buffer[(size_t) i] + (buffer[(size_t) next] - buffer[(size_t) i]) * frac;
    }

    void clear() noexcept;
    // Moves on as numSamples writes would, leaving what they would overwrite in place: for a line
    // that holds only silence, the same as writing it.
    void skip (int numSamples) noexcept;

    // The block form of numSamples rounds of read (delaySamples) then write: what those reads
    // give, bit for bit, read in one go before the block is written with write (const float*, int).
    // That holds while the reads cannot reach the block's own writes: numSamples at most
    // getReadAheadLimit (delaySamples), which is 0 for delays below 2 samples.
    int getReadAheadLimit (float delaySamples) const noexcept;
    void readAhead (float delaySamples, float* out, int numSamples) const noexcept;
    void write (const float* samples, int numSamples) noexcept;

    // A delay that never changes, worked out once: reading it costs no clamping or float
    // position arithmetic, for the many fixed taps of the reverbs. Valid until the next setCapacity.
    struct Tap
    {
        int offset = 1;      // samples behind the write position of the earlier of the two samples
        float weight = 0.0f; // share of the later sample
    };

    Tap makeTap (float delaySamples) const noexcept { return makeTap (delaySamples, (int) buffer.size()); }

    // The tap a line of this capacity would make, for structures that keep such a line's history.
    static Tap makeTap (float delaySamples, int capacity) noexcept
    {
        const auto delay = limitDelay (delaySamples, capacity);
        const auto whole = (int) delay;
        const auto fraction = delay - (float) whole;
        return fraction > 0.0f ? Tap { whole + 1, 1.0f - fraction } : Tap { whole, 0.0f };
    }

    float read (Tap tap) const noexcept
    {
        const auto capacity = (int) buffer.size();
        if (capacity < 4)
            return 0.0f;

        auto i = writePosition - tap.offset;
        if (i < 0)
            i += capacity;
        const auto next = i + 1 == capacity ? 0 : i + 1;
        return buffer[(size_t) i] + (buffer[(size_t) next] - buffer[(size_t) i]) * tap.weight;
    }

private:
    // Delays are clamped to [1, capacity - 2]; written so that NaN falls to the shortest delay
    // rather than an invalid index.
    float limitDelay (float delaySamples) const noexcept { return limitDelay (delaySamples, (int) buffer.size()); }

    static float limitDelay (float delaySamples, int capacity) noexcept
    {
        const auto maxDelay = (float) (capacity - 2);
        return delaySamples > maxDelay ? maxDelay : (delaySamples >= 1.0f ? delaySamples : 1.0f);
    }

    // Where a read at a clamped delay lands for a write position, in samples from the start.
    float readPosition (int writeAt, float delay) const noexcept
    {
        const auto capacity = (float) (int) buffer.size();
        auto position = (float) writeAt - delay;
        while (position < 0.0f)
            position += capacity;
        while (position >= capacity)
            position -= capacity;
        return position;
    }

    std::vector<float> buffer;
    int writePosition = 0;
};

// One-pole smoothing coefficient for a corner frequency: y += (x - y) * c.
float onePoleCoefficient (float frequencyHz, double sampleRate) noexcept;

// Feedback gain of a line whose signal must lose 60 dB in decaySeconds, held below unity.
float decayFeedbackGain (double lineSeconds, double decaySeconds) noexcept;

// A NaN or an infinity that gets into a loop with memory stays there for good. Each such module
// looks over what it wrote once per block: when anything is not a number, the block becomes
// silence and the answer is true, and the module then clears its memory, so the next block is
// sound again. A null channel is left out.
bool silenceIfNotFinite (float* left, float* right, int numSamples) noexcept;

// The value, or the fallback when it is NaN or infinite: how every module's setParameters treats a
// value that is not a number.
inline float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
