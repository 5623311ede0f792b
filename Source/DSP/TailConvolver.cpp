#include "TailConvolver.h"

#include <zita-convolver.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
struct Scheduling
{
    int policy, priority;
};

// Real-time threads where the system allows them, below a typical host audio thread; otherwise the
// normal policy's batch variant, whose wake-ups do not preempt the audio thread. The library gives
// no sign when it cannot create a thread (that level would then run on the worker, stalling every
// answer), so ask the system first with a thread of our own.
Scheduling probeScheduling()
{
    constexpr int realtimePriority = 40;
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setschedpolicy (&attributes, SCHED_FIFO);
    sched_param parameters {};
    parameters.sched_priority = realtimePriority;
    pthread_attr_setschedparam (&attributes, &parameters);
    pthread_attr_setinheritsched (&attributes, PTHREAD_EXPLICIT_SCHED);

    pthread_t probe;
    const auto allowed = pthread_create (&probe, &attributes, [] (void*) -> void* { return nullptr; }, nullptr) == 0;
    pthread_attr_destroy (&attributes);
    if (! allowed)
        return { SCHED_BATCH, 0 };
    pthread_join (probe, nullptr);
    return { SCHED_FIFO, realtimePriority };
}

// Asked once: every start of the library and of the worker would otherwise create a probe thread.
Scheduling tailScheduling()
{
    static const auto scheduling = probeScheduling();
    return scheduling;
}

// The library's start returns before its threads run, its stop skips a level whose thread has not
// run yet, and a stopping thread still writes to its level after reporting itself idle: freeing the
// levels in either window leaves a thread on freed memory. It has no public way to ask, so these read
// the two members it keeps per level (an explicit instantiation may name private members).
template <typename Tag, typename Tag::Type member>
struct MemberAccess
{
    friend typename Tag::Type get (Tag) { return member; }
};

struct LevelsTag { using Type = Convlevel* (Convproc::*)[Convproc::MAXLEV]; friend Type get (LevelsTag); };
struct StateTag { using Type = volatile uint32_t Convlevel::*; friend Type get (StateTag); };
struct ThreadTag { using Type = pthread_t Convlevel::*; friend Type get (ThreadTag); };
template struct MemberAccess<LevelsTag, &Convproc::_convlev>;
template struct MemberAccess<StateTag, &Convlevel::_stat>;
template struct MemberAccess<ThreadTag, &Convlevel::_pthr>;

constexpr uint32_t levelIdle = 0;

// Level 0 runs on the caller's thread when the smallest partition is the quantum.
template <typename Done>
void waitForEveryLevelThread (Convproc& convolver, Done&& done)
{
    auto& levels = convolver.*get (LevelsTag {});
    for (int k = 1; k < Convproc::MAXLEV; ++k)
        if (auto* level = levels[k])
            while (! done (level->*get (StateTag {}), level->*get (ThreadTag {})))
                std::this_thread::sleep_for (std::chrono::microseconds (100));
    std::atomic_thread_fence (std::memory_order_acquire);
}

// The name the system shows for every thread of a tail (at most 15 characters).
constexpr auto threadName = "Vantiro tail";

void startLibrary (Convproc& convolver)
{
    const auto scheduling = tailScheduling();
    convolver.start_process (scheduling.priority, scheduling.policy);
    // A level whose thread could not be created has no thread id and runs on the caller's thread.
    waitForEveryLevelThread (convolver, [] (uint32_t state, pthread_t thread) { return state != levelIdle || thread == 0; });
    // Its threads would carry the name of whichever thread started them.
    auto& levels = convolver.*get (LevelsTag {});
    for (int k = 1; k < Convproc::MAXLEV; ++k)
        if (levels[k] != nullptr && levels[k]->*get (ThreadTag {}) != 0)
            pthread_setname_np (levels[k]->*get (ThreadTag {}), threadName);
}

void stopLibrary (Convproc& convolver)
{
    if (convolver.state() != Convproc::ST_PROC)
        return;
    convolver.stop_process();
    waitForEveryLevelThread (convolver, [] (uint32_t state, pthread_t thread) { return state == levelIdle && thread == 0; });
    convolver.check_stop();
}

void copyQuantum (const std::vector<std::vector<float>>& from, std::vector<float>& to)
{
    std::memcpy (to.data(), from[0].data(), TailConvolver::quantum * sizeof (float));
    std::memcpy (to.data() + TailConvolver::quantum, from[1].data(), TailConvolver::quantum * sizeof (float));
}

void copyQuantum (const std::vector<float>& from, std::vector<std::vector<float>>& to)
{
    std::memcpy (to[0].data(), from.data(), TailConvolver::quantum * sizeof (float));
    std::memcpy (to[1].data(), from.data() + TailConvolver::quantum, TailConvolver::quantum * sizeof (float));
}

void silence (std::vector<std::vector<float>>& channels)
{
    for (auto& channel : channels)
        std::fill (channel.begin(), channel.end(), 0.0f);
}

// The input ring holds about five seconds at 48 kHz: only a worker stalled that long loses input.
constexpr int inputRingQuanta = 1024;
} // namespace

TailConvolver::TailConvolver (const float* const* channels, int numChannels, int numSamples, int delay)
    : convolver (std::make_unique<Convproc>()),
      slack (std::max (1, delay / quantum - 1)),
      inputs ((size_t) inputRingQuanta),
      answers ((size_t) juce::nextPowerOfTwo (slack + 2)),
      filling (2, std::vector<float> ((size_t) quantum)),
      playing (2, std::vector<float> ((size_t) quantum))
{
    jassert (delay % quantum == 0 && delay >= 2 * quantum);
    for (auto* ring : { &inputs, &answers })
        for (auto& slot : *ring)
            slot.samples.resize (2 * (size_t) quantum);

    // The whole delay is the buffering: one quantum filling, the rest the worker's time.
    constexpr uint32_t largestPartition = 8192;
    // Vector mode multiplies the partitions four bins at a time: about a quarter less CPU at 24 s.
    convolver->set_options (Convproc::OPT_VECTOR_MODE);
    const auto failed = convolver->configure (2, 2, (uint32_t) numSamples, quantum, quantum, largestPartition, 0.0f)
                        || convolver->impdata_create (0, 0, 1, const_cast<float*> (channels[0]), 0, numSamples)
                        || convolver->impdata_create (1, 1, 1, const_cast<float*> (channels[numChannels - 1]), 0,
                                                      numSamples);
    jassertquiet (! failed);
    sem_init (&wakeWorker, 0, 0);
    startLibrary (*convolver);
    startWorker();
}

TailConvolver::~TailConvolver()
{
    stopWorker();
    stopLibrary (*convolver);
    convolver->cleanup();
    sem_destroy (&wakeWorker);
}

bool TailConvolver::process (bool wait) noexcept
{
    const auto sequence = nextSequence++;
    const auto pushed = handedOver.load (std::memory_order_relaxed);
    if (pushed - taken.load (std::memory_order_acquire) < (std::int64_t) inputs.size())
    {
        auto& slot = inputs[(size_t) (pushed % (std::int64_t) inputs.size())];
        copyQuantum (filling, slot.samples);
        slot.sequence.store (sequence, std::memory_order_relaxed);
        handedOver.store (pushed + 1, std::memory_order_release);
        lastHandedOver = sequence;
        sem_post (&wakeWorker);
    }

    const auto wanted = sequence - slack;
    if (wanted < 0)
    {
        silence (playing);
        return true;
    }
    // Waiting ends at the newest quantum handed over: one dropped from a full ring has no answer.
    const auto settled = [&] { return answeredUpTo.load (std::memory_order_acquire) >= std::min (wanted, lastHandedOver); };
    if (wait)
    {
        while (! settled())
            std::this_thread::sleep_for (std::chrono::microseconds (20));
    }
    else if (! settled())
    {
        silence (playing);
        return false;
    }

    const auto& answer = answers[(size_t) (wanted % (std::int64_t) answers.size())];
    if (answer.sequence.load (std::memory_order_acquire) == wanted)
        copyQuantum (answer.samples, playing);
    else
        silence (playing);
    return true;
}

void TailConvolver::restart()
{
    stopWorker();
    stopLibrary (*convolver);
    startLibrary (*convolver);
    for (auto* ring : { &inputs, &answers })
        for (auto& slot : *ring)
            slot.sequence.store (-1);
    handedOver = 0;
    taken = 0;
    answeredUpTo = -1;
    nextSequence = 0;
    lastHandedOver = -1;
    lastFed = -1;
    silence (filling);
    silence (playing);
    startWorker();
}

void TailConvolver::startWorker()
{
    stopping = false;
    worker = std::thread ([this]
    {
        pthread_setname_np (pthread_self(), threadName);
        work();
    });
    const auto scheduling = tailScheduling();
    sched_param parameters {};
    parameters.sched_priority = scheduling.priority;
    pthread_setschedparam (worker.native_handle(), scheduling.policy, &parameters);
}

void TailConvolver::stopWorker()
{
    stopping = true;
    sem_post (&wakeWorker);
    worker.join();
}

void TailConvolver::work()
{
    while (! stopping.load())
    {
        sem_wait (&wakeWorker);
        for (auto next = taken.load (std::memory_order_relaxed);
             ! stopping.load() && next < handedOver.load (std::memory_order_acquire); ++next)
        {
            const auto& slot = inputs[(size_t) (next % (std::int64_t) inputs.size())];
            feed (slot.sequence.load (std::memory_order_relaxed), slot.samples);
            taken.store (next + 1, std::memory_order_release);
        }
    }
}

void TailConvolver::feed (std::int64_t sequence, const std::vector<float>& samples)
{
    // After a gap the library's history no longer matches the input: start it afresh.
    if (lastFed >= 0 && sequence != lastFed + 1)
    {
        stopLibrary (*convolver);
        startLibrary (*convolver);
    }
    lastFed = sequence;

    for (uint32_t ch = 0; ch < 2; ++ch)
        std::memcpy (convolver->inpdata (ch), samples.data() + ch * quantum, quantum * sizeof (float));
    convolver->process (true);

    auto& answer = answers[(size_t) (sequence % (std::int64_t) answers.size())];
    for (uint32_t ch = 0; ch < 2; ++ch)
        std::memcpy (answer.samples.data() + ch * quantum, convolver->outdata (ch), quantum * sizeof (float));
    answer.sequence.store (sequence, std::memory_order_release);
    answeredUpTo.store (sequence, std::memory_order_release);
}
