/*
 * Carries each convolver from request to deletion: request leaves a job under the lock, run builds
 * it and publishes it in ready, and the audio thread claims it with take and gives it back through
 * retire. The generation count, raised by request and cancel, marks a build under way as outdated.
 */
#include "ConvolutionLoader.h"

// The system takes a thread name of at most 15 characters (a longer one is refused).
ConvolutionLoader::ConvolutionLoader() : juce::Thread ("Vantiro loader") {}

ConvolutionLoader::~ConvolutionLoader() { stop(); }

std::unique_ptr<SplitConvolver> ConvolutionLoader::build (const ImpulseResponseShaping::Shaped& shaped,
                                                          double sampleRate, int maxBlockSize)
{
    return std::make_unique<SplitConvolver> (ImpulseResponseShaping::atProcessingRate (shaped, sampleRate),
                                             sampleRate, maxBlockSize);
}

void ConvolutionLoader::start()
{
    if (! isThreadRunning())
        startThread();
}

void ConvolutionLoader::stop()
{
    signalThreadShouldExit();
    wakeUp.signal();
    // Waits without a timeout, so a build under way finishes first. Only after the join may this
    // thread empty the queue, which allows one reader at a time.
    stopThread (-1);
    cancel();
    freeRetired();
}

void ConvolutionLoader::request (ImpulseResponseShaping::Shaped shaped, double sampleRate, int maxBlockSize)
{
    {
        const juce::ScopedLock lock (requestLock);
        nextRequest = std::make_unique<Request> (Request { std::move (shaped), sampleRate, maxBlockSize });
        ++generation;
    }
    wakeUp.signal();
}

void ConvolutionLoader::cancel()
{
    const juce::ScopedLock lock (requestLock);
    nextRequest.reset();
    ++generation;
    // The exchange gives the pointer to one side only, so this and take cannot both own it.
    delete ready.exchange (nullptr);
}

SplitConvolver* ConvolutionLoader::take (int heldByAudioThread) noexcept
{
    // The queue holds 7 of its 8 slots at most. A caller holding 1 needs 2 free, for that one and
    // the new one.
    if (ready.load (std::memory_order_relaxed) == nullptr || retireFifo.getFreeSpace() <= heldByAudioThread)
        return nullptr;
    return ready.exchange (nullptr, std::memory_order_acquire);
}

void ConvolutionLoader::retire (SplitConvolver* convolver) noexcept
{
    if (convolver == nullptr)
        return;
    // `take` keeps room for every response the audio thread holds, so this always fits.
    const auto scope = retireFifo.write (1);
    jassert (scope.blockSize1 == 1);
    // The slot becomes visible to the reader when scope ends, after this store.
    retired[(size_t) scope.startIndex1] = convolver;
}

void ConvolutionLoader::freeRetired()
{
    const auto scope = retireFifo.read (retireFifo.getNumReady());
    scope.forEach ([this] (int index) {
        delete retired[(size_t) index];
        retired[(size_t) index] = nullptr;
    });
}

void ConvolutionLoader::run()
{
    while (! threadShouldExit())
    {
        // Woken by a request, or now and then to free what the audio thread gave back.
        wakeUp.wait (20);
        freeRetired();

        std::unique_ptr<Request> job;
        juce::uint64 jobGeneration = 0;
        {
            const juce::ScopedLock lock (requestLock);
            job = std::move (nextRequest);
            jobGeneration = generation;
        }
        if (job == nullptr)
            continue;

        // Built outside the lock, so request and cancel never wait for it.
        auto built = build (job->shaped, job->sampleRate, job->maxBlockSize);

        const juce::ScopedLock lock (requestLock);
        // If a request raised the generation from 5 to 6 meanwhile, this result is dropped and the
        // next round builds the new job. Holding the lock keeps cancel from falling between check
        // and publication.
        if (jobGeneration == generation)
            delete ready.exchange (built.release(), std::memory_order_release);
    }
}
