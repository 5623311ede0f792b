// The whole processor as a host drives it: real-time factor (seconds of audio processed per second
// of one core) for the default setting, the heaviest algorithmic chain (and all of it but its reverb
// engine and shimmer), the FDN and the convolution; and per engine, silent blocks after a tail.
// The convolution's tail runs on threads of its own: its rows wait for them every block (as an
// offline render does) and count the whole process's CPU time, which their names end in
// "process_time" for; pinned to one core (taskset -c 2) that is also the wall time.
// Run by hand: ./build/benchmarks/ProcessorBenchmarks
#include <benchmark/benchmark.h>

#include "PluginProcessor.h"
#include "ResponseFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <thread>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

const Settings heaviestChain { { "revEngine", 0 }, { "shimmerInterval", 4 }, { "shimmerAmount", 50 }, { "eqLowType", 1 }, { "eqLowSlope", 3 }, { "eqHighType", 1 }, { "eqHighSlope", 3 }, { "revAir", 50 }, { "trigLookahead", 20 }, { "trigOn", 1 }, { "dlyPingPong", 1 } };

// The same chain with its reverb engine and shimmer idle ("Convolution" with no response loaded is
// silent, the shimmer at 0 %): what is left is everything around them.
Settings withoutReverbAndShimmer (Settings settings)
{
    settings.push_back ({ "revEngine", 2 });
    settings.push_back ({ "shimmerAmount", 0 });
    return settings;
}

void setAll (VantiroAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (id)))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
}

enum class Input
{
    noise,
    silenceAfterTail
};

void run (benchmark::State& state, const Settings& settings, double irSeconds = 0.0, Input measured = Input::noise)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    VantiroAudioProcessor processor;
    setAll (processor, settings);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, (random.nextFloat() - 0.5f) * 0.5f);
    // Copying one block in is a few hundred nanoseconds: cheaper and steadier than pausing the clock.
    const auto refill = [&] { block.makeCopyOf (input, true); };

    if (irSeconds > 0.0)
    {
        // Unpaced blocks come faster than real time; a real-time tail would fall behind and skip work.
        processor.setNonRealtime (true);
        processor.loadIrFromMemory (decayingNoiseResponseFile (irSeconds, 48000.0), "Bench.wav");
        // Let the convolver's loader install the response and the crossfade finish.
        for (int i = 0; i < 40; ++i)
        {
            processor.timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
            refill();
            processor.processBlock (block, midi);
        }
    }
    processor.timerCallback();

    if (measured == Input::silenceAfterTail)
    {
        // A second of noise, then silence until every tail (and the trigger) has long died away.
        const auto blocksIn = [&] (double seconds) { return (int) (seconds * sampleRate) / blockSize; };
        for (int i = 0; i < blocksIn (1.0); ++i)
        {
            refill();
            processor.processBlock (block, midi);
        }
        for (int i = 0; i < blocksIn (irSeconds + 20.0); ++i)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
    }

    for (auto _ : state)
    {
        // A host hands silence over as a cleared buffer.
        if (measured == Input::silenceAfterTail)
            block.clear();
        else
            refill();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.counters["realTimeFactor"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                           benchmark::Counter::kIsRate);
}

void rates (benchmark::internal::Benchmark* b)
{
    b->Args ({ 48000, 64 })->Args ({ 48000, 512 })->Args ({ 96000, 512 })->Unit (benchmark::kMicrosecond);
}

// Rows whose work runs on other threads too.
void ratesCountingEveryThread (benchmark::internal::Benchmark* b)
{
    rates (b);
    b->MeasureProcessCPUTime();
}

void defaults (benchmark::State& state) { run (state, {}); }
void heaviest (benchmark::State& state) { run (state, heaviestChain); }
void heaviestAroundTheReverb (benchmark::State& state) { run (state, withoutReverbAndShimmer (heaviestChain)); }
void fdn (benchmark::State& state) { run (state, { { "revEngine", 1 } }); }
void convolution3sSize50 (benchmark::State& state) { run (state, { { "revEngine", 2 }, { "revSize", 50 } }, 3.0); }
void convolution3sSize100 (benchmark::State& state) { run (state, { { "revEngine", 2 }, { "revSize", 100 } }, 3.0); }
void convolution12sSize50 (benchmark::State& state) { run (state, { { "revEngine", 2 }, { "revSize", 50 } }, 12.0); }
void convolution12sSize100 (benchmark::State& state) { run (state, { { "revEngine", 2 }, { "revSize", 100 } }, 12.0); }

// Silent blocks after a tail, per engine: what a chain with nothing left to ring costs.
void silentDefaults (benchmark::State& state) { run (state, {}, 0.0, Input::silenceAfterTail); }
void silentFdn (benchmark::State& state) { run (state, { { "revEngine", 1 } }, 0.0, Input::silenceAfterTail); }
void silentConvolution3sSize50 (benchmark::State& state)
{
    run (state, { { "revEngine", 2 }, { "revSize", 50 } }, 3.0, Input::silenceAfterTail);
}
}

BENCHMARK (defaults)->Apply (rates);
BENCHMARK (heaviest)->Apply (rates);
BENCHMARK (heaviestAroundTheReverb)->Apply (rates);
BENCHMARK (fdn)->Apply (rates);
BENCHMARK (convolution3sSize50)->Apply (ratesCountingEveryThread);
BENCHMARK (convolution3sSize100)->Apply (ratesCountingEveryThread);
BENCHMARK (convolution12sSize50)->Apply (ratesCountingEveryThread);
BENCHMARK (convolution12sSize100)->Apply (ratesCountingEveryThread);
BENCHMARK (silentDefaults)->Apply (rates);
BENCHMARK (silentFdn)->Apply (rates);
BENCHMARK (silentConvolution3sSize50)->Apply (ratesCountingEveryThread);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
