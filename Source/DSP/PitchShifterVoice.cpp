#include "PitchShifterVoice.h"

#include "DelayLine.h"

#include <algorithm>
#include <cmath>

void PitchShifterVoice::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    windowLength = (float) (0.045 * sampleRate);
    baseDelay = (float) (0.002 * sampleRate);
    line.setCapacity (std::max (4, (int) std::floor (windowLength + baseDelay) + 12));
    phase = 0.0f;
}

void PitchShifterVoice::reset() noexcept
{
    line.clear();
    phase = 0.0f;
}

void PitchShifterVoice::setSemitones (float semitones) noexcept
{
    // Upward intervals shorten the tap delays over time, so their increment is negative.
    const auto ratio = std::pow (2.0f, finiteOr (semitones, 12.0f) / 12.0f);
    increment = (1.0f - ratio) / windowLength;
}

float PitchShifterVoice::processSample (float x) noexcept
{
    // Written first, so a tap delay of 1 is the sample just written.
    line.write (x);

    phase += increment;
    while (phase < 0.0f)
        phase += 1.0f;
    while (phase >= 1.0f)
        phase -= 1.0f;

    const auto gainA = (1.0f - std::cos (6.2831853f * phase)) * 0.5f;
    const auto phaseB = phase < 0.5f ? phase + 0.5f : phase - 0.5f;
    const auto tapA = line.read (windowLength * phase + baseDelay);
    const auto tapB = line.read (windowLength * phaseB + baseDelay);
    return tapA * gainA + tapB * (1.0f - gainA);
}
