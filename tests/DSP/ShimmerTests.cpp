/*
 * Runs tones and noise through a Shimmer, first by itself and then in a loop with a reverb engine,
 * and checks pitch, level and what is carried from one block to the next. The shimmer works in two
 * halves: process reads a block and stores the feedback made from it, and addTo adds that store to
 * a reverb's input. The single-pass helpers call process and then addTo on the same block, so they
 * see a block's own feedback at once. renderLoop turns the order round, which puts one block of
 * delay into the loop.
 */
#include <gtest/gtest.h>

#include "DSP/FdnReverb.h"
#include "DSP/HallReverb.h"
#include "DSP/Shimmer.h"
#include "EngineRender.h"
#include "ReverbMeasure.h"
#include "SignalMeasure.h"

#include <cmath>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> sine (double hz, size_t numSamples, float level = 0.5f)
{
    std::vector<float> x (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
        x[i] = level * (float) std::sin (2.0 * 3.14159265358979323846 * hz * (double) i / rate);
    return x;
}

// The three parameters are, in order, the amount in percent, the feedback in percent and an index
// that picks the interval, so 0 stands for +12 semitones and not for no shift.
Shimmer preparedShimmer (Shimmer::Params params)
{
    Shimmer shimmer;
    shimmer.prepare (rate, blockSize);
    shimmer.setParameters (params);
    return shimmer;
}

// What one pass of the shimmer gives back: each block's stored feedback, as `addTo` injects it
// into a silent reverb input.
std::vector<float> onePass (Shimmer& shimmer, const std::vector<float>& input)
{
    // Starts at zero because addTo sums into it. A tail shorter than a block is not processed and
    // stays zero: of 48000 samples, 93 blocks cover 47616 and the last 384 stay silent.
    std::vector<float> out (input.size());
    std::vector<float> right (blockSize);
    for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        shimmer.process (input.data() + start, input.data() + start, blockSize);
        // The right channel is scratch and is not returned, but addTo adds to it too, so without
        // this it would pile up from block to block.
        std::fill (right.begin(), right.end(), 0.0f);
        shimmer.addTo (out.data() + start, right.data(), blockSize);
    }
    return out;
}
} // namespace

TEST (Shimmer, OnePassShiftsASteadyToneByTheInterval)
{
    struct Case
    {
        const char* name;
        int interval;
        std::vector<double> expectedHz;
    };
    const Case cases[] = {
        { "+12", 0, { 1600.0 } },
        { "+7", 1, { 800.0 * std::pow (2.0, 7.0 / 12.0) } },
        { "+24", 2, { 3200.0 } },
        { "-12", 3, { 400.0 } },
        { "+12/+19", 4, { 1600.0, 800.0 * std::pow (2.0, 19.0 / 12.0) } },
        { "out of range behaves as +12", 9, { 1600.0 } },
    };
    const auto input = sine (800.0, (size_t) rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto shimmer = preparedShimmer ({ 100.0f, 50.0f, c.interval });
        const auto out = onePass (shimmer, input);
        // Skips the first quarter of a second, 12000 samples, so that the start of the pass does
        // not colour the measured pitches.
        const std::vector<float> steady (out.begin() + 12000, out.end());

        auto tones = ReverbMeasure::strongestTones (steady, rate, (int) c.expectedHz.size());
        std::sort (tones.begin(), tones.end());
        ASSERT_EQ (tones.size(), c.expectedHz.size());
        for (size_t i = 0; i < tones.size(); ++i)
            EXPECT_NEAR (tones[i], c.expectedHz[i], 0.5);
    }
}

TEST (Shimmer, FeedbackScalesThePassAndStopsAt95Percent)
{
    // 48 whole blocks of 512, so onePass fills the output to its end and the RMS takes in no
    // unprocessed tail.
    const auto input = sine (800.0, 24576);
    const auto level = [&] (float feedback) {
        auto shimmer = preparedShimmer ({ 100.0f, feedback, 0 });
        const auto out = onePass (shimmer, input);
        return ReverbMeasure::rms (out, 12000, out.size());
    };
    // The ratio of two passes cancels whatever gain the pass has of its own: 50 / 95 is about
    // 0.526.
    EXPECT_NEAR (level (50.0f) / level (95.0f), 50.0 / 95.0, 1e-6);
    EXPECT_EQ (level (100.0f), level (95.0f));
}

TEST (Shimmer, AmountZeroClearsTheStoredFeedback)
{
    const auto tone = sine (800.0, blockSize);
    auto shimmer = preparedShimmer ({ 100.0f, 100.0f, 0 });
    // Eight blocks, 4096 samples, give the shimmer enough sound to have feedback stored before the
    // amount is dropped. The tone restarts its phase at each block, which does not matter as just
    // levels are measured.
    for (int i = 0; i < 8; ++i)
        shimmer.process (tone.data(), tone.data(), blockSize);

    shimmer.setParameters ({ 0.0f, 100.0f, 0 });
    std::vector<float> left (blockSize), right (blockSize);
    shimmer.addTo (left.data(), right.data(), blockSize);
    EXPECT_EQ (ReverbMeasure::rms (left, 0, left.size()), 0.0) << "amount 0 adds nothing";

    // Runs at amount 0 and has to leave an empty store. The amount then goes back up with no
    // further process call, so anything left over would be heard in the next addTo.
    shimmer.process (tone.data(), tone.data(), blockSize);
    shimmer.setParameters ({ 100.0f, 100.0f, 0 });
    shimmer.addTo (left.data(), right.data(), blockSize);
    EXPECT_EQ (ReverbMeasure::rms (left, 0, left.size()), 0.0) << "no old shimmer once raised again";
}

TEST (Shimmer, InjectsOnlyWhatThePreviousBlockWrote)
{
    const auto tone = sine (800.0, blockSize);
    auto shimmer = preparedShimmer ({ 100.0f, 100.0f, 0 });
    for (int i = 0; i < 8; ++i)
        shimmer.process (tone.data(), tone.data(), blockSize);

    // A shorter block, then a longer one: its tail must not replay the older block's samples.
    shimmer.process (tone.data(), tone.data(), 128);
    std::vector<float> left (blockSize), right (blockSize);
    shimmer.addTo (left.data(), right.data(), blockSize);
    EXPECT_GT (ReverbMeasure::rms (left, 0, 128), 0.01);
    EXPECT_EQ (ReverbMeasure::rms (left, 128, blockSize), 0.0);
    EXPECT_EQ (ReverbMeasure::rms (right, 128, blockSize), 0.0);

    // A host block above the prepared maximum stores and injects only the prepared number.
    const auto longTone = sine (800.0, 2 * blockSize);
    shimmer.process (longTone.data(), longTone.data(), 2 * blockSize);
    std::vector<float> longLeft (2 * blockSize), longRight (2 * blockSize);
    shimmer.addTo (longLeft.data(), longRight.data(), 2 * blockSize);
    EXPECT_GT (ReverbMeasure::rms (longLeft, 0, blockSize), 0.01);
    EXPECT_EQ (ReverbMeasure::rms (longLeft, blockSize, 2 * blockSize), 0.0);
}

namespace
{
// One "+12/+19" pass of a stereo signal at any rate, in host blocks of hostBlockSize, as `addTo`
// injects it.
StereoSignal dualPass (const StereoSignal& input, double sampleRate, int hostBlockSize)
{
    Shimmer shimmer;
    shimmer.prepare (sampleRate, hostBlockSize);
    shimmer.setParameters ({ 100.0f, 50.0f, 4 });
    auto out = silence (input.left.size());
    // Unlike onePass this also runs the short last block: 12000 samples in blocks of 63 make 190
    // full blocks and one of 30.
    for (size_t start = 0; start < input.left.size(); start += (size_t) hostBlockSize)
    {
        const auto n = (int) std::min ((size_t) hostBlockSize, input.left.size() - start);
        shimmer.process (input.left.data() + start, input.right.data() + start, n);
        // Reading back right after process keeps the block length out of the timing, which is what
        // lets the caller compare renders with different block sizes sample by sample.
        shimmer.addTo (out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}
} // namespace

TEST (Shimmer, ShiftsEachChannelOnItsOwnAtAnyRateAndBlockSize)
{
    // A tone on one channel or both (0: silent); odd block sizes end the shimmer's blocks part way.
    // The tones are whole numbers of cycles in half a sweep window, so both taps of a voice agree.
    struct Case
    {
        double rate;
        int blockSize;
        double leftHz, rightHz;
    };
    const Case cases[] = {
        { 8000.0, 1, 400.0, 0.0 },
        { 8000.0, 63, 0.0, 800.0 },
        { 22050.0, 65, 400.0, 800.0 },
        { 44100.0, 3, 800.0, 400.0 },
        { 96000.0, 4096, 400.0, 0.0 },
        { 192000.0, 700, 0.0, 800.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz in blocks of " << c.blockSize);
        const auto length = (int) (1.5 * c.rate);
        const auto tone = [&] (double hz) { return hz > 0.0 ? SignalMeasure::sine (length, hz, c.rate, 0.5f)
                                                            : std::vector<float> ((size_t) length); };
        const StereoSignal input { tone (c.leftHz), tone (c.rightHz) };
        const auto out = dualPass (input, c.rate, c.blockSize);

        for (const auto& [hz, channel] : { std::pair { c.leftHz, &out.left }, std::pair { c.rightHz, &out.right } })
        {
            if (hz <= 0.0)
            {
                EXPECT_EQ (SignalMeasure::peakMagnitude (*channel), 0.0f) << "nothing from the other channel";
                continue;
            }
            const std::vector<float> steady (channel->begin() + length / 6, channel->end());
            auto tones = ReverbMeasure::strongestTones (steady, c.rate, 2);
            std::sort (tones.begin(), tones.end());
            ASSERT_EQ (tones.size(), 2u);
            EXPECT_NEAR (tones[0], 2.0 * hz, 0.5);
            EXPECT_NEAR (tones[1], hz * std::pow (2.0, 19.0 / 12.0), 0.5);
        }

        // The same samples as in blocks of 512: the host's block size changes nothing.
        const auto reference = dualPass (input, c.rate, 512);
        for (const auto& [got, expected] : { std::pair { &out.left, &reference.left }, std::pair { &out.right, &reference.right } })
        {
            float largest = 0.0f;
            for (size_t i = 0; i < expected->size(); ++i)
                largest = std::max (largest, std::abs ((*got)[i] - (*expected)[i]));
            // The bound scales with the channel's own peak. For a silent channel it is 0, so there
            // the samples must match exactly.
            EXPECT_LE (largest, 1e-6f * SignalMeasure::peakMagnitude (*expected));
        }
    }
}

namespace
{
// The reverb section's loop: shimmer into the engine's input, engine, engine's output into the
// shimmer. Answers the engine's output for the input given.
template <typename Engine>
std::vector<float> renderLoop (Engine& engine, float injectionGain, Shimmer::Params params, const std::vector<float>& input,
                               double seconds)
{
    Shimmer shimmer;
    shimmer.prepare (rate, blockSize);
    shimmer.setParameters (params);
    shimmer.shimmerInjectionGain = injectionGain;

    std::vector<float> left (blockSize), right (blockSize), output;
    const auto total = (size_t) (seconds * rate);
    // Runs in whole blocks, so the output can be longer than asked for: 2 s is 187.5 blocks and
    // gives 188, or 96256 samples.
    for (size_t start = 0; start < total; start += blockSize)
    {
        for (size_t i = 0; i < (size_t) blockSize; ++i)
            left[i] = right[i] = start + i < input.size() ? input[start + i] : 0.0f;
        // Adds what the previous round's process call stored, so it has to come before the engine.
        // The feedback therefore returns one block, 512 samples, late, and the first round finds a
        // shimmer that has not heard anything yet.
        shimmer.addTo (left.data(), right.data(), blockSize);
        engine.process (left.data(), right.data(), blockSize);
        shimmer.process (left.data(), right.data(), blockSize);
        output.insert (output.end(), left.begin(), left.end());
    }
    return output;
}

// After a second of noise at -12 dBFS at the most extreme shimmer, the loop may sustain, but its
// output stays below full scale: no 10 s of it peaks above 0 dBFS or has an RMS level above -3 dBFS.
template <typename Engine>
void expectHeldBelowFullScale (Engine& engine, float injectionGain)
{
    // Interval index 1 is +7 semitones, and a feedback of 100 acts as 95. The noise lasts one
    // second and is followed by 59 s of silence at the input, so later windows hold just what the
    // loop sustains.
    const auto output = renderLoop (engine, injectionGain, { 100.0f, 100.0f, 1 }, whiteNoise ((size_t) rate, 11, 0.25f), 60.0);
    ASSERT_TRUE (SignalMeasure::allFinite (output));
    const auto tenSeconds = (size_t) (10 * rate);
    for (size_t start = 0; start + tenSeconds <= output.size(); start += tenSeconds)
    {
        SCOPED_TRACE (std::to_string (start / (size_t) rate) + " s");
        EXPECT_LE (SignalMeasure::peakMagnitude (output, (int) start, (int) (start + tenSeconds)), 1.0f);
        EXPECT_LT (ReverbMeasure::decibels (ReverbMeasure::rms (output, start, start + tenSeconds)), -3.0);
    }
}
} // namespace

TEST (Shimmer, LoopThroughTheReverbsStaysBelowFullScaleAtExtremeSettings)
{
    HallReverb hall;
    hall.prepare (rate);
    hall.setParameters ({ 100.0f, 20.0f, 0.0f, 35.0f, 70.0f, 4.0f, 2000.0f, 25.0f });
    {
        SCOPED_TRACE ("Hall");
        expectHeldBelowFullScale (hall, 3.0f);
    }

    FdnReverb fdn;
    fdn.prepare (rate);
    fdn.setParameters ({ 100.0f, 20.0f, 0.0f, 25.0f });
    {
        SCOPED_TRACE ("FDN");
        expectHeldBelowFullScale (fdn, 2.0f);
    }
}

TEST (Shimmer, LoopIsLinearWellBelowFullScale)
{
    // A short hall and moderate feedback, so nothing sustains: twice the input at -40 dBFS gives
    // twice the output.
    const auto render = [] (float level) {
        // A new hall per render, and a new shimmer in renderLoop, so both levels start from the
        // same state. The noise seed is shared too, so the inputs differ in scale alone.
        HallReverb hall;
        hall.prepare (rate);
        hall.setParameters ({ 50.0f, 1.0f, 30.0f, 35.0f, 70.0f, 1.5f, 400.0f, 25.0f });
        return renderLoop (hall, 3.0f, { 100.0f, 50.0f, 0 }, whiteNoise ((size_t) rate / 2, 12, level), 2.0);
    };
    const auto quiet = render (0.01f), louder = render (0.02f);
    const auto peak = SignalMeasure::peakMagnitude (louder);
    float worst = 0.0f;
    for (size_t i = 0; i < quiet.size(); ++i)
        worst = std::max (worst, std::abs (louder[i] - 2.0f * quiet[i]));
    // -80 dB means the error stays under one ten-thousandth of the louder render's peak, so even
    // slight saturation in the loop would show.
    EXPECT_LT (ReverbMeasure::decibels (worst / peak), -80.0);
}
