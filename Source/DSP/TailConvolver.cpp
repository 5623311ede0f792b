#include "TailConvolver.h"

#include <zita-convolver.h>

#include <juce_core/juce_core.h>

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
// normal policy's batch variant, whose wake-ups do not preempt the audio thread. The library gives no sign when it cannot create a thread (that level would then
// run on the audio thread), so ask the system first with a thread of our own.
Scheduling tailScheduling()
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
} // namespace

TailConvolver::TailConvolver (const float* const* channels, int numChannels, int numSamples, int delay)
    : convolver (std::make_unique<Convproc>())
{
    constexpr uint32_t largestPartition = 8192;
    convolver->set_options (Convproc::OPT_LATE_CONTIN); // a late cycle drops its share, never the tail
    const auto failed = convolver->configure (2, 2, (uint32_t) (delay + numSamples), quantum, quantum,
                                              largestPartition, 0.0f)
                        || convolver->impdata_create (0, 0, 1, const_cast<float*> (channels[0]), delay,
                                                      delay + numSamples)
                        || convolver->impdata_create (1, 1, 1, const_cast<float*> (channels[numChannels - 1]),
                                                      delay, delay + numSamples);
    jassertquiet (! failed);
    start();
}

TailConvolver::~TailConvolver()
{
    stop();
    convolver->cleanup();
}

float* TailConvolver::input (int channel) const noexcept { return convolver->inpdata ((uint32_t) channel); }

const float* TailConvolver::output (int channel) const noexcept { return convolver->outdata ((uint32_t) channel); }

bool TailConvolver::process (bool wait) noexcept
{
    if (convolver->process (wait) == 0 || wait)
        return true;

    for (uint32_t ch = 0; ch < 2; ++ch)
        std::memset (convolver->outdata (ch), 0, quantum * sizeof (float));
    return false;
}

void TailConvolver::restart()
{
    stop();
    start();
}

void TailConvolver::start()
{
    const auto scheduling = tailScheduling();
    convolver->start_process (scheduling.priority, scheduling.policy);
    // A level whose thread could not be created has no thread id and runs on the caller's thread.
    waitForEveryLevelThread (*convolver, [] (uint32_t state, pthread_t thread) { return state != levelIdle || thread == 0; });
}

void TailConvolver::stop()
{
    if (convolver->state() != Convproc::ST_PROC)
        return;
    convolver->stop_process();
    waitForEveryLevelThread (*convolver, [] (uint32_t state, pthread_t thread) { return state == levelIdle && thread == 0; });
    convolver->check_stop();
}
