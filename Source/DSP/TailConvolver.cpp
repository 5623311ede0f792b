#include "TailConvolver.h"

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
// Real-time scheduling where the system allows it, below a typical host audio thread; otherwise
// the normal policy's batch variant, whose wake-ups do not preempt the audio thread.
void useTailScheduling()
{
    pthread_setname_np (pthread_self(), "Vantiro tail");
    sched_param parameters {};
    parameters.sched_priority = 40;
    if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) != 0)
    {
        parameters.sched_priority = 0;
        pthread_setschedparam (pthread_self(), SCHED_BATCH, &parameters);
    }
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

timespec toTimespec (TailConvolver::Clock::time_point time)
{
    // The clock is CLOCK_MONOTONIC, which the semaphore's timed wait is given.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (time.time_since_epoch()).count();
    return { (time_t) (nanoseconds / 1'000'000'000), (long) (nanoseconds % 1'000'000'000) };
}

// The input ring holds about five seconds at 48 kHz: only a worker stalled that long loses input.
constexpr int inputRingQuanta = 1024;
} // namespace

TailConvolver::TailConvolver (const float* const* channels, int numChannels, int numSamples, int delay)
    : convolver ([&] {
          const float* stereo[] = { channels[0], channels[numChannels - 1] };
          return PartitionedConvolver (stereo, numSamples);
      }()),
      slack (delay / quantum - 1),
      inputs ((size_t) inputRingQuanta),
      answers ((size_t) juce::nextPowerOfTwo (slack + 2)),
      filling (2, std::vector<float> ((size_t) quantum)),
      playing (2, std::vector<float> ((size_t) quantum)),
      unheard (2 * (size_t) quantum)
{
    jassert (delay % quantum == 0 && slack > PartitionedConvolver::lag);
    for (auto* ring : { &inputs, &answers })
        for (auto& slot : *ring)
            slot.samples.resize (2 * (size_t) quantum);

    sem_init (&wakeWorker, 0, 0);
    sem_init (&answerPosted, 0, 0);
    worker = std::thread ([this] { work(); });
}

TailConvolver::~TailConvolver()
{
    stopping = true;
    sem_post (&wakeWorker);
    worker.join();
    sem_destroy (&wakeWorker);
    sem_destroy (&answerPosted);
}

bool TailConvolver::process (Clock::time_point deadline) noexcept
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
    if (wanted < heardFrom.load (std::memory_order_relaxed))
    {
        silence (playing);
        return true;
    }
    if (! settled (wanted) && ! awaitAnswer (wanted, deadline))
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

// Settled ends at the newest quantum handed over: one dropped from a full ring has no answer.
bool TailConvolver::settled (std::int64_t wanted) const noexcept
{
    return answeredUpTo.load (std::memory_order_acquire) >= std::min (wanted, lastHandedOver - PartitionedConvolver::lag);
}

bool TailConvolver::awaitAnswer (std::int64_t wanted, Clock::time_point deadline) noexcept
{
    const auto until = toTimespec (deadline);
    while (! settled (wanted))
    {
        // The worker posts once for each time this is set: a post left over from a wait that timed
        // out only makes the next wait look again.
        answerAwaited.store (true);
        if (settled (wanted))
            break;
        const auto result = deadline == waitForever ? sem_wait (&answerPosted)
                                                    : sem_clockwait (&answerPosted, CLOCK_MONOTONIC, &until);
        if (result != 0 && errno == ETIMEDOUT)
            return settled (wanted);
    }
    return true;
}

void TailConvolver::reset() noexcept
{
    heardFrom.store (nextSequence, std::memory_order_release);
    silence (filling);
    silence (playing);
}

void TailConvolver::work()
{
    useTailScheduling();
    // A decaying tail reaches denormal values, which would slow every transform many times over.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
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
    // Heard before the last reset: nobody will play its answer.
    const auto from = heardFrom.load (std::memory_order_acquire);
    if (sequence < from)
        return;
    // After a reset or a gap, the convolver's history no longer matches the input: start afresh.
    if (sequence != lastFed + 1 || lastFed < from)
    {
        convolver.reset();
        fedFrom = sequence;
    }
    lastFed = sequence;

    const auto answered = sequence - PartitionedConvolver::lag;
    auto& answer = answers[(size_t) (std::max<std::int64_t> (0, answered) % (std::int64_t) answers.size())];
    // Before fedFrom the output lacks what the convolver forgot: that quantum plays without its tail.
    auto* out = answered >= fedFrom ? answer.samples.data() : unheard.data();
    const float* in[] = { samples.data(), samples.data() + quantum };
    float* outs[] = { out, out + quantum };
    convolver.process (in, outs);

    if (answered >= fedFrom)
        answer.sequence.store (answered, std::memory_order_release);
    answeredUpTo.store (answered, std::memory_order_release);
    if (answerAwaited.exchange (false))
        sem_post (&answerPosted);
}
