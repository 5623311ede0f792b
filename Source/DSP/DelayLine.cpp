#include "DelayLine.h"

#include <algorithm>
#include <cmath>

void DelayLine::setCapacity (int numSamples)
{
    buffer.assign ((size_t) std::max (0, numSamples), 0.0f);
    writePosition = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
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
