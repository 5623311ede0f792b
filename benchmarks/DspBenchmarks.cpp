#include <benchmark/benchmark.h>

#include "DSP/StereoDelay.h"
#include "DSP/TriggerDetector.h"
#include "DSP/WetEQ.h"

#include <random>
#include <vector>

// Each module's per-block work at 48 kHz in blocks of 512 samples, as the processor calls it:
// parameters once, then the block. Items are samples, so the rate reads as samples per second.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> noise (std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> block (blockSize);
    for (auto& x : block)
        x = distribution (generator);
    return block;
}

void StereoDelayProcess (benchmark::State& state)
{
    StereoDelay delay;
    delay.prepare (sampleRate);
    StereoDelay::Params params;
    params.pingPong = state.range (0) != 0;
    params.feedback = 0.9f;
    auto left = noise (1), right = noise (2);
    for (auto _ : state)
    {
        delay.setParameters (params);
        delay.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (StereoDelayProcess)->ArgName ("pingPong")->Arg (0)->Arg (1);

void TriggerDetectorProcess (benchmark::State& state)
{
    TriggerDetector detector;
    TriggerDetector::Params params;
    params.mode = (int) state.range (0);
    params.gateShape = TriggerDetector::trigger;
    detector.prepare (sampleRate);
    const auto input = noise (3);
    std::vector<float> monitor (blockSize), wet (blockSize), send (blockSize);
    for (auto _ : state)
    {
        detector.setParameters (params);
        detector.process (input.data(), blockSize, 1.0f, monitor.data(), blockSize, wet.data(), send.data());
        benchmark::DoNotOptimize (wet.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (TriggerDetectorProcess)->ArgName ("mode")->Arg (TriggerDetector::duck)->Arg (TriggerDetector::gate);

// Both shelves (4 stages) and two 48 dB/oct cuts (10 stages), with unchanged parameters.
void WetEQProcess (benchmark::State& state)
{
    WetEQ eq;
    eq.prepare (sampleRate);
    WetEQ::Params params;
    if (state.range (0) != 0)
    {
        params.lowType = WetEQ::highPass;
        params.lowSlope = 4;
        params.highType = WetEQ::lowPass;
        params.highSlope = 4;
    }
    auto left = noise (4), right = noise (5);
    for (auto _ : state)
    {
        eq.setParameters (params);
        eq.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WetEQProcess)->ArgName ("steepCuts")->Arg (0)->Arg (1);

// The price of a moving control: coefficients recomputed on every block.
void WetEQRetune (benchmark::State& state)
{
    WetEQ eq;
    eq.prepare (sampleRate);
    WetEQ::Params params;
    params.lowType = WetEQ::highPass;
    params.lowSlope = 4;
    auto left = noise (6), right = noise (7);
    float gain = 0.0f;
    for (auto _ : state)
    {
        gain = gain > 12.0f ? -12.0f : gain + 0.1f;
        params.lowMidGain = gain;
        eq.setParameters (params);
        eq.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WetEQRetune);
}

BENCHMARK_MAIN();
