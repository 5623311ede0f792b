#include "DelayLine.h"

#include <algorithm>
#include <cmath>

void DelayLine::setCapacity (int numSamples)
{
    buffer.assign ((size_t) std::max (0, numSamples), 0.0f);
    writePosition = 0;
}

float DelayLine::read (float delaySamples) const noexcept
{
    const auto capacity = (int) buffer.size();
    if (capacity < 4)
        return 0.0f;

    const auto maxDelay = (float) (capacity - 2);
    // Written so that NaN falls to the shortest delay rather than an invalid index.
    const auto delay = delaySamples > maxDelay ? maxDelay : (delaySamples >= 1.0f ? delaySamples : 1.0f);

    auto position = (float) writePosition - delay;
    while (position < 0.0f)
        position += (float) capacity;
    while (position >= (float) capacity)
        position -= (float) capacity;

    const auto i = (int) position;
    const auto frac = position - (float) i;
    const auto next = i + 1 == capacity ? 0 : i + 1;
    return buffer[(size_t) i] + (buffer[(size_t) next] - buffer[(size_t) i]) * frac;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

float onePoleCoefficient (float frequencyHz, double sampleRate) noexcept
{
    const auto upper = std::max (2.0, 0.49 * sampleRate);
    const auto f = frequencyHz > upper ? upper : (frequencyHz >= 1.0f ? (double) frequencyHz : 1.0);
    const auto c = 1.0 - std::exp (-2.0 * 3.14159265358979323846 * f / sampleRate);
    return (float) std::clamp (c, 0.0, 1.0);
}
