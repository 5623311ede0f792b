#pragma once

#include "EngineRender.h"
#include "ReverbMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// What the algorithmic reverb engines (any module shaped prepare, setParameters, process, with
// public Params and freeze) must all do, measured from rendered audio.

// T30 of the octave band around centreHz in a fresh engine's impulse response (left channel),
// rendered long enough for the decay the parameters ask for.
template <typename Engine>
double impulseBandT30 (const typename Engine::Params& params, double sampleRate, double centreHz)
{
    const auto out = renderImpulse<Engine> (params, sampleRate, params.decay * 1.3 + 0.5);
    return ReverbMeasure::octaveBandT30 (out.left, sampleRate, centreHz);
}

// Correlation of the channels of a fresh engine's tail (after the first half second) for the same
// noise on both inputs.
template <typename Engine>
double monoNoiseTailCorrelation (double sampleRate)
{
    Engine engine;
    engine.prepare (sampleRate);
    const auto noise = whiteNoise ((size_t) (3 * sampleRate), 7);
    const auto out = render (engine, StereoSignal { noise, noise });
    const auto skip = (std::ptrdiff_t) (0.5 * sampleRate);
    const std::vector<float> left (out.left.begin() + skip, out.left.end());
    const std::vector<float> right (out.right.begin() + skip, out.right.end());
    return ReverbMeasure::correlation (left, right);
}

struct FreezeResponse
{
    float newInputDifference; // largest change new input made to the frozen output
    double heldDb;            // the last 100 ms of three frozen seconds against their first 100 ms
    double releasedDb;        // 0.9 to 1 s after the release against the end of the hold
};

// Fills a prepared engine with half a second of noise, freezes it (letting a freeze that fades in
// take hold for 50 ms), holds for three seconds of silence (and, on a copy, of new noise), then
// releases it for a second.
template <typename Engine>
FreezeResponse freezeAndRelease (Engine& engine, double sampleRate)
{
    const auto samples = [sampleRate] (double seconds) { return (size_t) (seconds * sampleRate); };
    render (engine, StereoSignal { whiteNoise (samples (0.5), 3), whiteNoise (samples (0.5), 4) });

    engine.freeze = true;
    render (engine, silence (samples (0.05)));
    auto twin = engine;
    const auto frozen = render (engine, silence (samples (3.0)));
    const auto frozenWithInput = render (twin, StereoSignal { whiteNoise (samples (3.0), 5), whiteNoise (samples (3.0), 6) });
    float newInputDifference = 0.0f;
    for (size_t i = 0; i < frozen.left.size(); ++i)
        newInputDifference = std::max (newInputDifference, std::abs (frozen.left[i] - frozenWithInput.left[i]));

    const auto window = samples (0.1);
    const auto start = ReverbMeasure::rms (frozen.left, 0, window);
    const auto end = ReverbMeasure::rms (frozen.left, frozen.left.size() - window, frozen.left.size());

    engine.freeze = false;
    const auto released = render (engine, silence (samples (1.0)));
    return { newInputDifference, ReverbMeasure::decibels (end / start),
             ReverbMeasure::decibels (ReverbMeasure::rms (released.left, released.left.size() - window, released.left.size()) / end) };
}
