// Cost of each reverb engine alone on one core, in 512-sample blocks: the share of a core the
// average and the worst block take (1.0 means exactly real time), in wall time. The convolution's
// tail runs on threads of its own, which each block waits for: its rows' time columns count the
// whole process's CPU time, which their names end in "process_time" for.
#include <benchmark/benchmark.h>

#include "DSP/ConvolutionReverb.h"
#include "DSP/FdnReverb.h"
#include "DSP/HallReverb.h"
#include "DSP/Shimmer.h"
#include "ResponseFile.h"

#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = 512;

struct Block
{
    explicit Block (unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (auto* channel : { &left, &right })
            for (auto& v : *channel)
                v = noise (generator);
    }
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
};

template <typename ProcessBlock>
void measure (benchmark::State& state, double sampleRate, ProcessBlock&& processBlock)
{
    Block input (1);
    double worst = 0.0, total = 0.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        auto block = input;
        const auto start = std::chrono::steady_clock::now();
        processBlock (block.left.data(), block.right.data());
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (block.left.data());
        worst = std::max (worst, seconds);
        total += seconds;
        ++blocks;
    }
    const auto blockSeconds = blockSize / sampleRate;
    state.counters["coreShareAverage"] = total / (double) blocks / blockSeconds;
    state.counters["coreShareWorst"] = worst / blockSeconds;
    state.counters["averageBlockUs"] = total / (double) blocks * 1e6;
    state.counters["worstBlockUs"] = worst * 1e6;
}

void hall (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    HallReverb engine;
    engine.prepare (rate);
    measure (state, rate, [&] (float* l, float* r) { engine.process (l, r, blockSize); });
}

void fdn (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    FdnReverb engine;
    engine.prepare (rate);
    measure (state, rate, [&] (float* l, float* r) { engine.process (l, r, blockSize); });
}

void dualShimmer (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    Shimmer shimmer;
    shimmer.prepare (rate, blockSize);
    shimmer.setParameters ({ 100.0f, 50.0f, 4 }); // "+12/+19"
    measure (state, rate, [&] (float* l, float* r) {
        shimmer.addTo (l, r, blockSize);
        shimmer.process (l, r, blockSize);
    });
}

// A stereo noise response of fileSeconds, played at `size` (100 doubles its length).
void convolution (benchmark::State& state, double fileSeconds, float size)
{
    const auto rate = (double) state.range (0);
    const auto bytes = decayingNoiseResponseFile (fileSeconds, rate);
    const auto irSamples = (int) (fileSeconds * rate);

    // Unpaced blocks come faster than real time: wait for the tail's threads so that every block's
    // whole work is counted (LongResponseBenchmarks paces them as a host would).
    ConvolutionReverb engine;
    engine.setNonRealtime (true);
    engine.prepare (rate, blockSize);
    engine.setShape (size, 100.0f, false);
    engine.loadFromMemory (bytes.getData(), bytes.getSize(), "bench.wav");

    // Wait for the loader, then for the crossfade from the placeholder.
    Block silent (2);
    const auto expected = (int) (irSamples * std::pow (2.0, (size - 50.0) / 50.0)) - 8;
    while (engine.getCurrentIrSize() < expected)
    {
        std::fill (silent.left.begin(), silent.left.end(), 0.0f);
        engine.process (silent.left.data(), silent.right.data(), blockSize);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    for (int i = 0; i < 20; ++i)
        engine.process (silent.left.data(), silent.right.data(), blockSize);

    measure (state, rate, [&] (float* l, float* r) { engine.process (l, r, blockSize); });
}

void convolution3s (benchmark::State& state) { convolution (state, 3.0, 50.0f); }
void convolution24s (benchmark::State& state) { convolution (state, 12.0, 100.0f); }
} // namespace

BENCHMARK (hall)->Arg (48000)->Arg (96000)->MinTime (2.0);
BENCHMARK (fdn)->Arg (48000)->Arg (96000)->MinTime (2.0);
BENCHMARK (dualShimmer)->Arg (48000)->Arg (96000)->MinTime (2.0);
BENCHMARK (convolution3s)->Arg (48000)->Arg (96000)->MinTime (2.0)->MeasureProcessCPUTime();
BENCHMARK (convolution24s)->Arg (48000)->Arg (96000)->MinTime (5.0)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
