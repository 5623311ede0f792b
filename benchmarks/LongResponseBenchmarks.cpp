// Long impulse responses at a host's pace, for --pace_seconds (default 30) each: 512-sample blocks
// paced in real time, and bursts of 8, 32 and 128 blocks of 256 handed over back to back, each
// burst when the previous one's audio has played out (a host processing ahead). Reports the whole
// process's CPU as a share of one core (the tail's worker included), the audio thread's median,
// 99th-percentile and worst block as a share of the block's duration, and lost tail quanta; the
// framework convolution alone for comparison (paced only), and how long a reset takes with a 24 s
// response. Run by hand: ./build/benchmarks/LongResponseBenchmarks --pace_seconds=30
#include <benchmark/benchmark.h>

#include "DSP/ConvolutionReverb.h"
#include "ReferenceConvolution.h"
#include "ResponseFile.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
double paceSeconds = 30.0;

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Blocks of blockSize in bursts of burstBlocks (1: paced).
template <typename ProcessBlock>
void pace (benchmark::State& state, double rate, int blockSize, int burstBlocks, ProcessBlock&& processBlock)
{
    juce::Random random (1);
    std::vector<float> noise ((size_t) blockSize * 2);
    for (auto& v : noise)
        v = random.nextFloat() - 0.5f;

    const auto blockDuration = std::chrono::duration<double> (blockSize / rate);
    const auto numBlocks = (int) (paceSeconds * rate / blockSize);
    std::vector<double> blockShares;
    blockShares.reserve ((size_t) numBlocks);

    for (auto _ : state)
    {
        const auto cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < numBlocks; ++b)
        {
            std::vector<float> left (noise.begin(), noise.begin() + blockSize), right (noise.begin() + blockSize, noise.end());
            const auto blockStart = std::chrono::steady_clock::now();
            processBlock (left.data(), right.data());
            const auto taken = std::chrono::steady_clock::now() - blockStart;
            blockShares.push_back (std::chrono::duration<double> (taken) / blockDuration);
            benchmark::DoNotOptimize (left.data());
            if ((b + 1) % burstBlocks == 0)
                std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration * (b + 1)));
        }
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.counters["processCpuPercent"] = 100.0 * (processCpuSeconds() - cpuStart) / wall;
    }

    std::sort (blockShares.begin(), blockShares.end());
    state.counters["blockMedianPercent"] = 100.0 * blockShares[blockShares.size() / 2];
    state.counters["blockP99Percent"] = 100.0 * blockShares[blockShares.size() * 99 / 100];
    state.counters["blockWorstPercent"] = 100.0 * blockShares.back();
}

// fileSeconds of file at `size`: 3 s at 50, and a 12 s file at 100 for 24 s.
void prepareEngine (ConvolutionReverb& engine, double fileSeconds, float size, double rate, int blockSize)
{
    const auto bytes = decayingNoiseResponseFile (fileSeconds, rate);
    engine.setShape (size, 100.0f, false);
    engine.loadFromMemory (bytes.getData(), bytes.getSize(), "bench.wav");
    engine.prepare (rate, blockSize);
    engine.reset();
}

// Arguments: rate, block size, blocks per burst.
void splitEngine (benchmark::State& state, double fileSeconds, float size)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    ConvolutionReverb engine;
    prepareEngine (engine, fileSeconds, size, rate, blockSize);
    const auto lateBefore = engine.getLateCycleCount();
    pace (state, rate, blockSize, (int) state.range (2), [&] (float* l, float* r) { engine.process (l, r, blockSize); });
    state.counters["lostQuanta"] = (double) (engine.getLateCycleCount() - lateBefore);
}

// A reset between blocks, as a host's stop, with a 24 s response whose worker is busy.
void reset24s (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    ConvolutionReverb engine;
    prepareEngine (engine, 12.0, 100.0f, rate, blockSize);
    std::vector<float> left (blockSize, 0.1f), right (blockSize, -0.1f);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int b = 0; b < 8; ++b)
            engine.process (left.data(), right.data(), blockSize);
        state.ResumeTiming();
        engine.reset();
    }
}

void frameworkAlone (benchmark::State& state, double fileSeconds, float size)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto bytes = decayingNoiseResponseFile (fileSeconds, rate);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    juce::AudioBuffer<float> ir (2, (int) reader->lengthInSamples);
    reader->read (&ir, 0, ir.getNumSamples(), 0, true, true);
    ReferenceConvolution reference (ImpulseResponseShaping::shape (ir, rate, size, 100.0f, false), rate, blockSize);
    pace (state, rate, blockSize, 1, [&] (float* l, float* r) { reference.process (l, r, blockSize); });
}

void split3s (benchmark::State& state) { splitEngine (state, 3.0, 50.0f); }
void split24s (benchmark::State& state) { splitEngine (state, 12.0, 100.0f); }
void framework3s (benchmark::State& state) { frameworkAlone (state, 3.0, 50.0f); }
void framework24s (benchmark::State& state) { frameworkAlone (state, 12.0, 100.0f); }

void pacings (benchmark::internal::Benchmark* b)
{
    for (const auto rate : { 48000, 96000 })
    {
        b->Args ({ rate, 512, 1 });
        for (const auto burst : { 8, 32, 128 })
            b->Args ({ rate, 256, burst });
    }
    b->ArgNames ({ "rate", "block", "burst" })->Iterations (1)->Unit (benchmark::kSecond);
}

void paced (benchmark::internal::Benchmark* b)
{
    b->Args ({ 48000, 512 })->Args ({ 96000, 512 })->ArgNames ({ "rate", "block" })->Iterations (1)->Unit (benchmark::kSecond);
}
} // namespace

BENCHMARK (split3s)->Apply (pacings);
BENCHMARK (split24s)->Apply (pacings);
BENCHMARK (reset24s)->Unit (benchmark::kMicrosecond);
BENCHMARK (framework3s)->Apply (paced);
BENCHMARK (framework24s)->Apply (paced);

int main (int argc, char** argv)
{
    // Our own flag first; the rest are Google Benchmark's.
    std::vector<char*> remaining;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--pace_seconds=", 15) == 0)
            paceSeconds = std::max (0.1, std::atof (argv[i] + 15));
        else
            remaining.push_back (argv[i]);
    }
    auto count = (int) remaining.size();
    benchmark::Initialize (&count, remaining.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
