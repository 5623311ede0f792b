#pragma once

#include "PartitionedConvolver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <semaphore.h>

// The long part of an impulse response, convolved in fixed quanta on a worker thread of its own.
// The caller's thread hands each quantum over and takes a finished one back, both wait-free; when
// an answer is not ready it may wait for it up to a deadline, on a semaphore. The response plays
// `delay` samples late, and all of that delay but one quantum is the worker's time to answer.
class TailConvolver
{
public:
    static constexpr int quantum = PartitionedConvolver::quantum;
    using Clock = std::chrono::steady_clock;
    // A deadline that waits as long as the worker takes (offline rendering).
    static constexpr Clock::time_point waitForever = Clock::time_point::max();

    // Plays channels[c][i] at delay + i samples (delay: whole quanta, at least 16); a mono response
    // plays on both channels. Starts the worker.
    TailConvolver (const float* const* channels, int numChannels, int numSamples, int delay);
    // Stops the worker.
    ~TailConvolver();

    // The quantum being filled, and the output to play while it fills.
    float* input (int channel) noexcept { return filling[(size_t) channel].data(); }
    const float* output (int channel) const noexcept { return playing[(size_t) channel].data(); }

    // Hands the filled quantum over and takes the output for the next one, waiting for it until
    // `deadline` at most. An answer still not ready then makes the next quantum's output silent and
    // returns false.
    bool process (Clock::time_point deadline) noexcept;

    // Forgets what it heard: the worker clears its own state before the next quantum. Wait-free, no
    // allocation, no thread started or stopped; only while nothing calls process.
    void reset() noexcept;

private:
    void work();
    void feed (std::int64_t sequence, const std::vector<float>& samples);
    bool settled (std::int64_t wanted) const noexcept;
    bool awaitAnswer (std::int64_t wanted, Clock::time_point deadline) noexcept;

    PartitionedConvolver convolver; // worker only
    const int slack;                // quanta the worker has to answer

    struct Quantum
    {
        std::atomic<std::int64_t> sequence { -1 };
        std::vector<float> samples; // left then right
    };
    // Audio thread to worker: input quanta in order; a full ring drops the quantum, and the worker
    // hears the gap and starts afresh rather than convolving a broken input.
    std::vector<Quantum> inputs;
    std::atomic<std::int64_t> handedOver { 0 }, taken { 0 };
    // Worker to audio thread: quantum n's answer in slot n modulo the ring's size. Every quantum up
    // to answeredUpTo has been answered or will never be.
    std::vector<Quantum> answers;
    std::atomic<std::int64_t> answeredUpTo { -1 };
    // The first quantum heard since the last reset: the worker starts afresh there.
    std::atomic<std::int64_t> heardFrom { 0 };

    std::vector<std::vector<float>> filling, playing;
    std::int64_t nextSequence = 0, lastHandedOver = -1; // audio thread
    std::int64_t lastFed = -1, fedFrom = 0;             // worker
    std::vector<float> unheard;                         // worker: output for quanta before fedFrom

    sem_t wakeWorker, answerPosted;
    std::atomic<bool> answerAwaited { false };
    std::atomic<bool> stopping { false };
    std::thread worker;
};
