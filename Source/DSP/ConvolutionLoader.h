#pragma once

#include "ImpulseResponseShaping.h"
#include "SplitConvolver.h"

#include <array>
#include <atomic>
#include <memory>

// Builds shaped responses into SplitConvolvers on a thread of its own and hands them to the audio
// thread, and frees the ones the audio thread is done with. Both hand-overs are wait-free for the
// audio thread: one pending slot it takes from, one single-producer queue it gives back through.
class ConvolutionLoader : private juce::Thread
{
public:
    ConvolutionLoader();
    ~ConvolutionLoader() override;

    // A fresh response at sampleRate, resampled and normalised, for the calling thread to play.
    static std::unique_ptr<SplitConvolver> build (const ImpulseResponseShaping::Shaped& shaped, double sampleRate,
                                                  int maxBlockSize);

    void start();
    // Joins the thread and frees everything it holds; only while the audio thread is not running.
    void stop();

    // Message thread. The newest request wins; `cancel` forgets requests and unclaimed results.
    void request (ImpulseResponseShaping::Shaped shaped, double sampleRate, int maxBlockSize);
    void cancel();

    // Audio thread. `take` hands over the newest built response (or nullptr) only while `retire` has
    // room for every response the audio thread would then hold.
    SplitConvolver* take (int heldByAudioThread) noexcept;
    void retire (SplitConvolver* convolver) noexcept;
    // Whether a built response waits to be taken.
    bool hasResponseWaiting() const noexcept { return ready.load() != nullptr; }

private:
    void run() override;
    void freeRetired();

    struct Request
    {
        ImpulseResponseShaping::Shaped shaped;
        double sampleRate = 0.0;
        int maxBlockSize = 0;
    };

    juce::CriticalSection requestLock; // message thread and loader thread only
    std::unique_ptr<Request> nextRequest;
    juce::uint64 generation = 0;
    juce::WaitableEvent wakeUp;

    std::atomic<SplitConvolver*> ready { nullptr };

    static constexpr int retireCapacity = 8;
    juce::AbstractFifo retireFifo { retireCapacity };
    std::array<SplitConvolver*, retireCapacity> retired {};

    JUCE_DECLARE_NON_COPYABLE (ConvolutionLoader)
};
