#include "DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

void DelayLine::setCapacity (int numSamples)
{
    buffer.assign ((size_t) std::max (0, numSamples), 0.0f);
    writePosition = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void DelayLine::skip (int numSamples) noexcept
{
    const auto capacity = (int) buffer.size();
    if (capacity == 0 || numSamples <= 0)
        return;
    // Mostly less than the capacity: no division.
    writePosition += numSamples < capacity ? numSamples : numSamples % capacity;
    if (writePosition >= capacity)
        writePosition -= capacity;
}

namespace
{
// How many reads in a row, from one at `position` and each a sample further on, land exactly one
// sample apart, so that all share its fraction. A float difference rounds to the spacing of the
// power of two its result falls in; shifting it by whole samples keeps the rounding while the
// result stays within that power of two, whose spacing (at most half a sample below 2^22)
// divides a sample evenly. At least 1.
int readsWithinOctave (float position) noexcept
{
    if (! (position >= 1.0f && position < 4194304.0f))
        return 1;
    // The next power of two above a normal float: its exponent field plus one, no mantissa.
    uint32_t bits;
    std::memcpy (&bits, &position, sizeof (bits));
    const auto octaveEndBits = (bits & 0x7F800000u) + 0x00800000u;
    float octaveEnd;
    std::memcpy (&octaveEnd, &octaveEndBits, sizeof (octaveEnd));
    return std::max (1, (int) std::ceil (octaveEnd - position));
}
}

int DelayLine::getReadAheadLimit (float delaySamples) const noexcept
{
    return buffer.size() < 4 ? 0 : (int) limitDelay (delaySamples) - 1;
}

void DelayLine::readAhead (float delaySamples, float* out, int numSamples) const noexcept
{
    const auto capacity = (int) buffer.size();
    if (capacity < 4)
    {
        std::fill (out, out + std::max (0, numSamples), 0.0f);
        return;
    }

    const auto delay = limitDelay (delaySamples);
    const auto* data = buffer.data();
    auto writeAt = writePosition;

    for (int done = 0; done < numSamples;)
    {
        // The run's first read, worked out as read (float) does it.
        const auto position = readPosition (writeAt, delay);
        const auto i = (int) position;
        const auto frac = position - (float) i;

        // The reads after it step by one sample until the write position or the pair they read
        // wraps, or the position's rounding changes. (A difference that has to wrap is exact: it
        // is no larger than the delay, so it needs no finer spacing than the delay has.)
        auto run = std::min ({ numSamples - done, capacity - writeAt, capacity - 1 - i, readsWithinOctave (position) });

        if (run <= 1)
        {
            const auto next = i + 1 == capacity ? 0 : i + 1;
            out[done] = data[i] + (data[next] - data[i]) * frac;
            run = 1;
        }
        else
        {
            const auto* from = data + i;
            auto* to = out + done;
            for (int k = 0; k < run; ++k)
                to[k] = from[k] + (from[k + 1] - from[k]) * frac;
        }

        done += run;
        writeAt += run;
        if (writeAt == capacity)
            writeAt = 0;
    }
}

void DelayLine::write (const float* samples, int numSamples) noexcept
{
    const auto capacity = (int) buffer.size();
    if (capacity == 0)
        return;

    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, capacity - writePosition);
        std::copy (samples + done, samples + done + run, buffer.begin() + writePosition);
        done += run;
        writePosition += run;
        if (writePosition == capacity)
            writePosition = 0;
    }
}

bool silenceIfNotFinite (float* left, float* right, int numSamples) noexcept
{
    // x - x is 0 for a number and NaN for a NaN or an infinity: one sum looks over the block.
    float probe = 0.0f;
    for (auto* channel : { left, right })
        if (channel != nullptr)
            for (int i = 0; i < numSamples; ++i)
                probe += channel[i] - channel[i];
    if (! std::isnan (probe))
        return false;

    for (auto* channel : { left, right })
        if (channel != nullptr)
            std::fill (channel, channel + std::max (0, numSamples), 0.0f);
    return true;
}

float decayFeedbackGain (double lineSeconds, double decaySeconds) noexcept
{
    return (float) std::clamp (std::pow (10.0, -3.0 * lineSeconds / decaySeconds), 0.0, 0.9995);
}

float onePoleCoefficient (float frequencyHz, double sampleRate) noexcept
{
    const auto upper = std::max (2.0, 0.49 * sampleRate);
    const auto f = frequencyHz > upper ? upper : (frequencyHz >= 1.0f ? (double) frequencyHz : 1.0);
    const auto c = 1.0 - std::exp (-2.0 * 3.14159265358979323846 * f / sampleRate);
    return (float) std::clamp (c, 0.0, 1.0);
}
