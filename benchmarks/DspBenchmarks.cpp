#include <benchmark/benchmark.h>

#include "DSP/StereoDelay.h"
#include "DSP/TriggerDetector.h"
#include "DSP/WetEQ.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

// Each module's per-block work at 48 kHz (or the rate given) in blocks of 512 samples, as the
// processor calls it: parameters once, then a fresh block of noise, with denormals flushed as in
// the processor's block. Items are samples, so the rate reads as samples per second.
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

// The same noise comes in every block; copying it is a few dozen nanoseconds.
struct StereoBlock
{
    void refill()
    {
        left = inputLeft;
        right = inputRight;
    }

    const std::vector<float> inputLeft = noise (1), inputRight = noise (2);
    std::vector<float> left = inputLeft, right = inputRight;
};

// 35 % is the parameter's default; 110 %, the most it takes, drives the repeats into the limiter.
void StereoDelayProcess (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    StereoDelay delay;
    delay.prepare ((double) state.range (2));
    StereoDelay::Params params;
    params.pingPong = state.range (0) != 0;
    params.feedback = (float) state.range (1) / 100.0f;
    StereoBlock block;
    for (auto _ : state)
    {
        block.refill();
        delay.setParameters (params);
        delay.process (block.left.data(), block.right.data(), blockSize);
        benchmark::DoNotOptimize (block.left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (StereoDelayProcess)->ArgNames ({ "pingPong", "feedback", "rate" })->ArgsProduct ({ { 0, 1 }, { 35, 110 }, { 48000, 96000 } });

// A time that keeps moving: the glide runs on every sample.
void StereoDelayGlide (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    StereoDelay delay;
    delay.prepare (sampleRate);
    StereoDelay::Params params;
    params.pingPong = true;
    StereoBlock block;
    float time = 300.0f;
    for (auto _ : state)
    {
        time = time > 500.0f ? 300.0f : time + 1.0f;
        params.timeLeftMs = time;
        block.refill();
        delay.setParameters (params);
        delay.process (block.left.data(), block.right.data(), blockSize);
        benchmark::DoNotOptimize (block.left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (StereoDelayGlide);

void TriggerDetectorProcess (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    TriggerDetector detector;
    TriggerDetector::Params params;
    params.mode = (int) state.range (0);
    params.gateShape = TriggerDetector::trigger;
    detector.prepare ((double) state.range (1));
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
BENCHMARK (TriggerDetectorProcess)->ArgNames ({ "mode", "rate" })->ArgsProduct ({ { TriggerDetector::duck, TriggerDetector::gate }, { 48000, 96000 } });

// Both shelves (4 stages) and two 48 dB/oct cuts (10 stages), with unchanged parameters.
void WetEQProcess (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    WetEQ eq;
    eq.prepare ((double) state.range (1));
    WetEQ::Params params;
    if (state.range (0) != 0)
    {
        params.lowType = WetEQ::highPass;
        params.lowSlope = 4;
        params.highType = WetEQ::lowPass;
        params.highSlope = 4;
    }
    StereoBlock block;
    for (auto _ : state)
    {
        block.refill();
        eq.setParameters (params);
        eq.process (block.left.data(), block.right.data(), blockSize);
        benchmark::DoNotOptimize (block.left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WetEQProcess)->ArgNames ({ "steepCuts", "rate" })->ArgsProduct ({ { 0, 1 }, { 48000, 96000 } });

// The price of a moving control: coefficients recomputed on every block.
void WetEQRetune (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    WetEQ eq;
    eq.prepare (sampleRate);
    WetEQ::Params params;
    params.lowType = WetEQ::highPass;
    params.lowSlope = 4;
    StereoBlock block;
    float gain = 0.0f;
    for (auto _ : state)
    {
        gain = gain > 12.0f ? -12.0f : gain + 0.1f;
        params.lowMidGain = gain;
        block.refill();
        eq.setParameters (params);
        eq.process (block.left.data(), block.right.data(), blockSize);
        benchmark::DoNotOptimize (block.left.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WetEQRetune);
}

BENCHMARK_MAIN();
