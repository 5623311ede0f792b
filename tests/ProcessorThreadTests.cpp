#include <gtest/gtest.h>

#include "AudioFileBytes.h"
#include "ProcessorFixture.h"
#include "Settings/StateBlock.h"

#include <atomic>
#include <thread>

// What a host and the page do at the same time: blocks on the audio thread, state saves and
// preparation on a host thread, slot switches, impulse-response loads and the timer on the
// message thread (this test's own). Also run under ThreadSanitizer, which reports any race.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Blocks of noise on a thread of its own until stopped, as a host's audio thread runs them; with
// resetEvery, also a reset every so many blocks, as a host's stop and start on that thread.
class AudioThread
{
public:
    explicit AudioThread (VantiroAudioProcessor& p, int resetEveryBlocks = 0)
        : processor (p), resetEvery (resetEveryBlocks), thread ([this] { run(); })
    {
        while (blocks.load() < 2)
            std::this_thread::yield();
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    bool allOutputFinite() const { return finite.load(); }

private:
    void run()
    {
        const auto noise = makeNoise (2, blockSize, 0.5f);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            block.makeCopyOf (noise, true);
            processor.processBlock (block, midi);
            if (! allFinite (block))
                finite = false;
            if (const auto done = ++blocks; resetEvery > 0 && done % resetEvery == 0)
                processor.reset();
        }
    }

    VantiroAudioProcessor& processor;
    const int resetEvery;
    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

float paramValue (const juce::XmlElement& tree, const juce::String& id)
{
    for (auto* param : tree.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return (float) param->getDoubleAttribute ("value");
    return -1.0f;
}
}

TEST (ProcessorThreads, StateSavedWhileBlocksRunAndThePageSwitchesSlotsIsNeverTorn)
{
    ProcessorFixture f (rate, blockSize);
    f.prepare();
    auto& p = *f.processor;
    f.set ("mix", 10.0f);
    p.setAbSlot (1);
    f.set ("mix", 90.0f);
    p.setAbSlot (0);

    AudioThread audio (p);
    std::vector<juce::MemoryBlock> saved (150);
    std::atomic<bool> saving { true };
    std::thread host ([&] {
        for (auto& block : saved)
            p.getStateInformation (block);
        saving = false;
    });

    int switches = 0;
    while (saving)
        p.setAbSlot (++switches % 2);
    host.join();
    audio.stop();

    EXPECT_GT (switches, 1);
    EXPECT_TRUE (audio.allOutputFinite());

    // Whichever slot a block says is on show, its settings are the live ones and the other slot's
    // are in the child: a save that mixed the moments before and after a switch would lose one.
    for (size_t i = 0; i < saved.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto xml = StateBlock::parse (saved[i].getData(), (int) saved[i].getSize());
        ASSERT_NE (xml, nullptr);
        const auto shown = xml->getIntAttribute ("abSlot");
        const auto* other = xml->getChildByName ("abSlot" + juce::String (1 - shown));
        ASSERT_NE (other, nullptr);
        ASSERT_NE (other->getFirstChildElement(), nullptr);
        EXPECT_EQ (paramValue (*xml, "mix"), shown == 0 ? 10.0f : 90.0f);
        EXPECT_EQ (paramValue (*other->getFirstChildElement(), "mix"), shown == 0 ? 90.0f : 10.0f);
    }
}

TEST (ProcessorThreads, ImpulseResponsesLoadAndClearWhileTheHostPrepares)
{
    ProcessorFixture f (rate, blockSize);
    f.set ("revEngine", 2.0f);
    f.prepare();
    auto& p = *f.processor;
    const auto first = encodeAudioFile (decayingClicks (2, 2400), rate);
    const auto second = encodeAudioFile (decayingClicks (1, 4000), 44100.0, AudioFileFormat::flac);

    std::atomic<bool> preparing { true };
    std::thread host ([&] {
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const int sizes[] = { 64, 512, 128 };
        juce::MidiBuffer midi;
        for (int i = 0; i < 60; ++i)
        {
            const auto n = sizes[i % 3];
            p.setRateAndBufferSizeDetails (rates[i % 3], n);
            p.prepareToPlay (rates[i % 3], n);
            juce::AudioBuffer<float> block (2, n);
            block.makeCopyOf (makeNoise (2, n, 0.5f));
            p.processBlock (block, midi);
        }
        preparing = false;
    });

    int loads = 0;
    while (preparing)
    {
        EXPECT_TRUE (p.loadIrFromMemory (first, "first.wav"));
        EXPECT_TRUE (p.loadIrFromMemory (second, "second.flac"));
        const auto held = p.getConvolution().getStoredIr();
        EXPECT_EQ (held.name, "second.flac");
        EXPECT_EQ (held.data, second);
        p.clearIr();
        ++loads;
    }
    host.join();

    EXPECT_GT (loads, 0);
    EXPECT_TRUE (p.getConvolution().getStoredIr().data.isEmpty());
    EXPECT_FALSE (p.getConvolution().isReady());

    ASSERT_TRUE (p.loadIrFromMemory (first, "first.wav"));
    f.prepare();
    EXPECT_TRUE (p.getConvolution().isReady());
    EXPECT_EQ (p.getConvolution().getStoredIr().data, first);
}

// Responses longer than the head run a tail on a worker of its own, which the audio thread hands
// quanta to, waits for and resets.
TEST (ProcessorThreads, LongResponsesLoadClearAndReloadWhileBlocksRun)
{
    ProcessorFixture f (rate, blockSize);
    auto& p = *f.processor;
    f.set ("revEngine", 2.0f);
    f.set ("revOn", 1.0f);
    f.prepare();
    const auto first = encodeAudioFile (decayingClicks (2, 48000), rate);
    const auto second = encodeAudioFile (decayingClicks (1, 24000), rate);

    AudioThread audio (p, 50);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (p.loadIrFromMemory (i % 2 == 0 ? first : second, "long.wav"));
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
        if (i == 2)
            p.clearIr();
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    audio.stop();

    EXPECT_TRUE (audio.allOutputFinite());
    EXPECT_EQ (p.getConvolution().getStoredIr().data, second);
}

// ThreadSanitizer reports the same fault as above: the timer's reshape pushes into the framework
// convolution's queue from the message thread while `process` pushes on the audio thread.
TEST (ProcessorThreads, TimerReshapesWhileBlocksRun)
{
    ProcessorFixture f (rate, blockSize);
    auto& p = *f.processor;
    f.set ("revEngine", 2.0f);
    f.set ("revOn", 1.0f);
    f.prepare();
    ASSERT_TRUE (p.loadIrFromMemory (encodeAudioFile (decayingClicks (2, 4800), rate), "room.wav"));
    ASSERT_TRUE (p.getConvolution().isReady());

    AudioThread audio (p);
    const auto handOversBefore = p.getConvolution().getHandOverCount();
    const float sizes[] = { 20.0f, 80.0f, 35.0f, 65.0f, 50.0f };
    for (auto size : sizes)
    {
        f.set ("revSize", size);
        f.set ("trigLookahead", size / 10.0f);
        // The first tick notes the change; the shape follows once it has rested for four more.
        for (int tick = 0; tick < 5; ++tick)
            p.timerCallback();
    }
    audio.stop();

    EXPECT_EQ (p.getConvolution().getHandOverCount() - handOversBefore, (int) std::size (sizes));
    EXPECT_NEAR (p.getLatencySamples(), 5.0 * 0.001 * rate, 1.0);
    EXPECT_TRUE (audio.allOutputFinite());
}
