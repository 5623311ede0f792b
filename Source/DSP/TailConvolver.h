#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <semaphore.h>

class Convproc;

// The long part of an impulse response, convolved by zita-convolver in fixed quanta on threads of
// its own. The caller's thread only hands each quantum over and takes a finished one back, both
// wait-free; a worker thread feeds the library and always waits for its threads, so a late thread
// never convolves input that has since been overwritten. The response plays `delay` samples late,
// and all of that delay but one quantum is the worker's time to answer.
class TailConvolver
{
public:
    static constexpr int quantum = 256;

    // Plays channels[c][i] at delay + i samples (delay: whole quanta, at least two); a mono response
    // plays on both channels.
    TailConvolver (const float* const* channels, int numChannels, int numSamples, int delay);
    ~TailConvolver();

    // The quantum being filled, and the output to play while it fills.
    float* input (int channel) noexcept { return filling[(size_t) channel].data(); }
    const float* output (int channel) const noexcept { return playing[(size_t) channel].data(); }

    // Hands the filled quantum over and takes the output for the next one. With wait set, waits for
    // the worker; otherwise an answer that is not ready makes the next quantum's output silent and
    // returns false.
    bool process (bool wait) noexcept;

    // Clears what it heard. Restarts the threads: only while nothing calls process.
    void restart();

private:
    void startWorker();
    void stopWorker();
    void work();
    void feed (std::int64_t sequence, const std::vector<float>& samples);

    std::unique_ptr<Convproc> convolver;
    const int slack; // quanta the worker has to answer

    struct Quantum
    {
        std::atomic<std::int64_t> sequence { -1 };
        std::vector<float> samples; // left then right
    };
    // Audio thread to worker: input quanta in order; a full ring drops the quantum, and the worker
    // hears the gap and starts the library afresh rather than convolving a broken input.
    std::vector<Quantum> inputs;
    std::atomic<std::int64_t> handedOver { 0 }, taken { 0 };
    // Worker to audio thread: quantum n's answer in slot n modulo the ring's size.
    std::vector<Quantum> answers;
    std::atomic<std::int64_t> answeredUpTo { -1 };

    std::vector<std::vector<float>> filling, playing;
    std::int64_t nextSequence = 0, lastHandedOver = -1; // audio thread
    std::int64_t lastFed = -1;     // worker

    sem_t wakeWorker;
    std::atomic<bool> stopping { false };
    std::thread worker;
};
