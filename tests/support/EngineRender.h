#pragma once

#include <algorithm>
#include <random>
#include <vector>

// Two channels of test audio and a block-wise render through any DSP module shaped
// process (left, right, numSamples).
struct StereoSignal
{
    std::vector<float> left, right;
};

inline StereoSignal silence (size_t numSamples) { return { std::vector<float> (numSamples), std::vector<float> (numSamples) }; }

inline StereoSignal impulse (size_t numSamples)
{
    auto s = silence (numSamples);
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

inline std::vector<float> whiteNoise (size_t numSamples, unsigned seed, float level = 0.5f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-level, level);
    std::vector<float> x (numSamples);
    for (auto& v : x)
        v = distribution (generator);
    return x;
}

template <typename Engine>
StereoSignal render (Engine& engine, StereoSignal signal, int blockSize = 512)
{
    for (size_t start = 0; start < signal.left.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, signal.left.size() - start);
        engine.process (signal.left.data() + start, signal.right.data() + start, n);
    }
    return signal;
}

// A freshly prepared engine's response to a unit impulse on both channels.
template <typename Engine>
StereoSignal renderImpulse (const typename Engine::Params& params, double sampleRate, double seconds)
{
    Engine engine;
    engine.prepare (sampleRate);
    engine.setParameters (params);
    return render (engine, impulse ((size_t) (seconds * sampleRate)));
}
