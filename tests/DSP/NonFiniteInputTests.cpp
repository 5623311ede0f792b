/*
 * Runs sine waves holding single bad samples, or a burst of them, through separate DSP modules and
 * then through the whole processor. Both levels share one table of bad inputs, and each module is
 * wrapped as an in-place block function so that one loop can drive them all. A new engine or
 * fixture is built for each pairing of case and input, so no state carries over between runs. The
 * last test covers another way in, an impulse response loaded from memory.
 */
#include <gtest/gtest.h>

#include "DSP/FdnReverb.h"
#include "DSP/HallReverb.h"
#include "DSP/Shimmer.h"
#include "DSP/StereoDelay.h"
#include "DSP/WetEQ.h"
#include "AudioFileBytes.h"
#include "ProcessorFixture.h"
#include "TemporaryHome.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

// Another plug-in's glitch can put a NaN or an infinity into our input. Every module that keeps a
// loop must give finite output again within one block after the bad samples end, and sound again.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// 6144 samples, 128 ms at 48 kHz. The latest bad sample in the table falls in block 2, which
// leaves nine blocks to recover in.
constexpr int numBlocks = 12;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct BadInput
{
    const char* name;
    int first, count; // samples, from the start of the signal
    float value;      // 0 alternates NaN and both infinities
};

// The positions probe block edges: 511 is the last sample of block 1, 0 comes before a module has
// any history, and the burst runs from sample 812 to 1411, over blocks 1 and 2.
const BadInput badInputs[] = {
    { "a NaN", blockSize + 100, 1, notANumber },
    { "an infinity", blockSize + 100, 1, inf },
    { "minus infinity", blockSize + 511, 1, -inf },
    { "one sample, the first", 0, 1, notANumber },
    { "a burst across two blocks", blockSize + 300, 600, 0.0f },
};

float badSample (const BadInput& bad, int i)
{
    // NaN compares unequal to zero, so a NaN entry is returned as it is. In the burst, 812 % 3 = 2
    // makes minus infinity the first bad sample.
    if (! juce::exactlyEqual (bad.value, 0.0f))
        return bad.value;
    const float cycle[] = { notANumber, inf, -inf };
    return cycle[i % 3];
}

// std::isfinite is overloaded, so count_if needs a plain function like this one.
bool isNotFinite (float x) { return ! std::isfinite (x); }

// A stereo module processing one block in place.
using Module = std::function<void (float* left, float* right, int numSamples)>;

struct ModuleCase
{
    const char* name;
    std::function<Module()> make;
};

template <typename Engine, typename Params>
std::function<Module()> reverb (Params params)
{
    return [params] {
        // std::function needs a callable it can copy, hence the shared_ptr: the returned Module
        // keeps the engine alive. The engine is built when make() runs, not while the table below
        // is initialised.
        auto engine = std::make_shared<Engine>();
        engine->prepare (rate);
        engine->setParameters (params);
        return Module ([engine] (float* l, float* r, int n) { engine->process (l, r, n); });
    };
}

const ModuleCase modules[] = {
    { "Hall", reverb<HallReverb> (HallReverb::Params {}) },
    { "FDN", reverb<FdnReverb> (FdnReverb::Params {}) },
    { "Shimmer", [] {
         auto shimmer = std::make_shared<Shimmer>();
         shimmer->prepare (rate, blockSize);
         Shimmer::Params params;
         params.amount = 80.0f;
         params.feedback = 90.0f;
         shimmer->setParameters (params);
         return Module ([shimmer] (float* l, float* r, int n) {
             shimmer->process (l, r, n);
             // Cleared so that only what addTo puts there is measured; input left in the buffers
             // could pass the loudness check by itself.
             std::fill (l, l + n, 0.0f);
             std::fill (r, r + n, 0.0f);
             shimmer->addTo (l, r, n);
         });
     } },
    { "wet EQ", [] {
         auto eq = std::make_shared<WetEQ>();
         eq->prepare (rate);
         WetEQ::Params params;
         params.lowGain = 6.0f;
         params.hiMidGain = -4.0f;
         eq->setParameters (params);
         return Module ([eq] (float* l, float* r, int n) { eq->process (l, r, n); });
     } },
    { "stereo delay", [] {
         auto delay = std::make_shared<StereoDelay>();
         delay->prepare (rate);
         StereoDelay::Params params;
         // 20 ms is 960 samples, so the loop can go round about six times within the test.
         // Feedback is a fraction here, while the Shimmer's 90 is in percent.
         params.timeLeftMs = 20.0f;
         params.feedback = 0.9f;
         delay->setParameters (params);
         return Module ([delay] (float* l, float* r, int n) { delay->process (l, r, n); });
     } },
};
}

TEST (NonFiniteInput, EveryLoopIsFiniteAgainWithinABlockAfterTheBadSamples)
{
    for (const auto& module : modules)
    {
        for (const auto& bad : badInputs)
        {
            SCOPED_TRACE (std::string (module.name) + ", " + bad.name);
            auto process = module.make();
            // For the burst (812 + 600 - 1) / 512 = 2, so counting starts with block 3. Without
            // the - 1 a bad sample at 1023 would be placed in block 2 instead of block 1.
            const auto lastBadBlock = (bad.first + bad.count - 1) / blockSize;
            float lastBlockPeak = 0.0f;
            int notFinite = 0;

            for (int block = 0; block < numBlocks; ++block)
            {
                std::vector<float> left (blockSize), right (blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto t = block * blockSize + i;
                    left[(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * 440.0 * t / rate);
                    right[(size_t) i] = left[(size_t) i];
                    // The right channel stays good but is counted below too, since a module that
                    // mixes its channels can spread the bad values.
                    if (t >= bad.first && t < bad.first + bad.count)
                        left[(size_t) i] = badSample (bad, t);
                }
                process (left.data(), right.data(), blockSize);

                if (block > lastBadBlock)
                    notFinite += (int) std::count_if (left.begin(), left.end(), isNotFinite)
                                 + (int) std::count_if (right.begin(), right.end(), isNotFinite);
                // Reset for each block, so the last block's peak is what remains. std::max keeps
                // its first argument when the second is NaN, so the peak can't reveal one; the
                // count above does.
                lastBlockPeak = 0.0f;
                for (int i = 0; i < blockSize; ++i)
                    lastBlockPeak = std::max (lastBlockPeak, std::abs (left[(size_t) i]));
            }
            EXPECT_EQ (notFinite, 0) << "samples not finite after the block of the last bad one";
            EXPECT_GT (lastBlockPeak, 1.0e-4f) << "silent for good";
        }
    }
}

// The same inputs through the whole plug-in, with each reverb engine and with the reverb off: the
// output is finite again within one block after the bad samples end.
TEST (NonFiniteInput, ThePluginIsFiniteAgainWithinABlockWhateverTheEngine)
{
    TemporaryHome home;
    const struct
    {
        const char* name;
        float engine;
        float reverbOn;
    } engines[] = {
        { "Hall", 0.0f, 1.0f },
        { "FDN", 1.0f, 1.0f },
        { "Convolution", 2.0f, 1.0f },
        { "reverb off", 0.0f, 0.0f },
    };
    for (const auto& engine : engines)
    {
        for (const auto& bad : badInputs)
        {
            SCOPED_TRACE (std::string (engine.name) + ", " + bad.name);
            ProcessorFixture f (rate, blockSize);
            f.set ("revEngine", engine.engine);
            f.set ("revOn", engine.reverbOn);
            f.set ("revAir", 50.0f);
            ASSERT_TRUE (f.processor->loadIrFromMemory (encodeAudioFile (decayingClicks (2, 4800), rate), "Room.wav"));
            f.prepare();

            juce::AudioBuffer<float> input (2, numBlocks * blockSize);
            for (int t = 0; t < input.getNumSamples(); ++t)
            {
                const auto x = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * 440.0 * t / rate);
                input.setSample (0, t, t >= bad.first && t < bad.first + bad.count ? badSample (bad, t) : x);
                input.setSample (1, t, x);
            }
            const auto output = f.render (input);
            // First sample of the block after the last bad one: 512 for the bad sample at 0, 1536
            // for the burst.
            const auto firstGood = ((bad.first + bad.count - 1) / blockSize + 1) * blockSize;
            int notFinite = 0;
            for (int c = 0; c < 2; ++c)
                notFinite += (int) std::count_if (output.getReadPointer (c, firstGood),
                                                  output.getReadPointer (c) + output.getNumSamples(), isNotFinite);
            EXPECT_EQ (notFinite, 0) << "samples not finite after the block of the last bad one";
            EXPECT_GT (output.getMagnitude (0, output.getNumSamples() - blockSize, blockSize), 1.0e-3f);
        }
    }
}

// A float file can carry a NaN: such a response is refused like any corrupt file, and the one in
// use stays.
TEST (NonFiniteInput, AResponseHoldingANaNOrAnInfinityIsRefused)
{
    TemporaryHome home;
    ProcessorFixture f (rate, blockSize);
    ASSERT_TRUE (f.processor->loadIrFromMemory (encodeAudioFile (decayingClicks (2, 4800), rate), "Room.wav"));
    for (const auto value : { notANumber, inf, -inf })
    {
        auto ir = decayingClicks (2, 4800);
        // A single bad sample in the second channel, so a check of the first channel alone would
        // let it through.
        ir.setSample (1, 1200, value);
        // 32 bits stores float samples; integer PCM has no way to write a NaN or an infinity.
        const auto bytes = encodeAudioFile (ir, rate, AudioFileFormat::wav, 32);
        EXPECT_FALSE (f.processor->loadIrFromMemory (bytes, "Broken.wav")) << value;
        EXPECT_EQ (f.processor->getConvolution().getIrName(), "Room.wav");
    }
}
