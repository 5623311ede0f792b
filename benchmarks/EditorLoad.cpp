// The open editor's cost: CPU of the whole process tree (this program, the web view's child and
// WebKit's processes) with the window open, idle or while a drum loop plays through the processor
// in real time, so that the meters and the scope move. Run by hand under a display:
//   xvfb-run -a build/benchmarks/EditorLoad idle
//   xvfb-run -a build/benchmarks/EditorLoad drums
//   xvfb-run -a build/benchmarks/EditorLoad drums noeditor    (the audio alone, for comparison)
//   xvfb-run -a build/benchmarks/EditorLoad drums advanced    (the advanced view, its video playing)
#include "PlainApplication.h"
#include "PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>

namespace
{
// A two-bar loop at 120 beats per minute, made here: kick on one and three, snare on two and
// four, closed hats on every eighth.
juce::AudioBuffer<float> makeDrumLoop (double sampleRate)
{
    const auto beat = (int) (sampleRate * 0.5);
    juce::AudioBuffer<float> loop (2, beat * 8);
    loop.clear();
    juce::Random noise (1);
    auto add = [&] (int start, int length, auto&& voice) {
        for (int i = 0; i < length && start + i < loop.getNumSamples(); ++i)
        {
            const auto v = voice ((double) i / sampleRate);
            for (int c = 0; c < 2; ++c)
                loop.addSample (c, start + i, (float) v);
        }
    };
    for (int b = 0; b < 8; ++b)
    {
        if (b % 2 == 0)
            add (b * beat, beat, [phase = 0.0, sampleRate] (double t) mutable {
                phase += juce::MathConstants<double>::twoPi * (50.0 + 90.0 * std::exp (-t * 30.0)) / sampleRate;
                return 0.9 * std::sin (phase) * std::exp (-t * 8.0);
            });
        else
            add (b * beat, beat / 2, [&noise] (double t) { return 0.5 * (noise.nextDouble() * 2.0 - 1.0) * std::exp (-t * 18.0); });
        for (int h = 0; h < 2; ++h)
            add (b * beat + h * beat / 2, beat / 8, [&noise] (double t) { return 0.15 * (noise.nextDouble() * 2.0 - 1.0) * std::exp (-t * 90.0); });
    }
    return loop;
}

// Feeds the processor block after block, paced to the clock as an audio device would.
class DrumFeeder final : public juce::Thread
{
public:
    DrumFeeder (VantiroAudioProcessor& p, double rate, int blockSize)
        : juce::Thread ("drum feeder"), processor (p), sampleRate (rate), block (blockSize), loop (makeDrumLoop (rate))
    {
    }

    ~DrumFeeder() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), block);
        juce::MidiBuffer midi;
        const auto blockMs = 1000.0 * block / sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        int position = 0;
        while (! threadShouldExit())
        {
            buffer.clear();
            for (int i = 0; i < block; ++i, position = (position + 1) % loop.getNumSamples())
                for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
                    buffer.setSample (c, i, loop.getSample (c, position));
            processor.processBlock (buffer, midi);
            next += blockMs;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    VantiroAudioProcessor& processor;
    double sampleRate;
    int block;
    juce::AudioBuffer<float> loop;
};

// Clock ticks used so far by this process and every process below it.
long long treeTicks (pid_t pid)
{
    long long ticks = 0;
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    if (fields.size() > 12)
        ticks += fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto s = entry.getChildFile ("stat").loadFileAsString();
        const auto f = juce::StringArray::fromTokens (s.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (f.size() > 1 && f[1] == juce::String (pid))
            ticks += treeTicks ((pid_t) entry.getFileName().getIntValue());
    }
    return ticks;
}

class EditorLoad final : public PlainApplication, private juce::Timer
{
public:
    EditorLoad() : PlainApplication ("EditorLoad") {}

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        drums = args.contains ("drums");
        processor = std::make_unique<VantiroAudioProcessor>();
        processor->updateCheckEnabled = false;
        processor->uiEasyMode = ! args.contains ("advanced");
        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        if (! args.contains ("noeditor"))
        {
            editor.reset (processor->createEditor());
            window = std::make_unique<juce::DocumentWindow> ("Vantiro", juce::Colours::black, 0, false);
            window->setContentNonOwned (editor.get(), true);
            window->addToDesktop (0);
            window->setVisible (true);
        }
        if (drums)
        {
            feeder = std::make_unique<DrumFeeder> (*processor, 48000.0, 512);
            feeder->startThread (juce::Thread::Priority::highest);
        }
        // the page loads and the scope's trace fills before measuring
        startTimer (25000);
    }

    void shutdown() override
    {
        feeder.reset();
        window.reset();
        editor.reset();
        processor->releaseResources();
        processor.reset();
    }

private:
    void timerCallback() override
    {
        stopTimer();
        const auto seconds = 20;
        const auto before = treeTicks (getpid());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Timer::callAfterDelay (seconds * 1000, [this, before, start] {
            const auto used = (double) (treeTicks (getpid()) - before) / (double) sysconf (_SC_CLK_TCK);
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            std::cout << (drums ? "drums" : "idle") << ": whole tree " << juce::String (100.0 * used / elapsed, 1)
                      << " % of one core over " << juce::String (elapsed, 1) << " s" << std::endl;
            quit();
        });
    }

    bool drums = false;
    std::unique_ptr<VantiroAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<DrumFeeder> feeder;
};
}

int main (int argc, char* argv[]) { return runPlainApplication<EditorLoad> (argc, argv); }
