#pragma once

#include <memory>

class Convproc;

// The long part of an impulse response, convolved by zita-convolver in fixed quanta: the caller's
// thread does only the first, smallest partitions' bookkeeping and hands each quantum over
// wait-free; the library's own threads (started here, stopped in the destructor) compute the
// larger partitions. Output has no latency of its own: quantum n's output is ready after quantum
// n went in.
class TailConvolver
{
public:
    static constexpr int quantum = 256;

    // Plays channels[c][i] at delay + i samples; a mono response plays on both channels.
    TailConvolver (const float* const* channels, int numChannels, int numSamples, int delay);
    ~TailConvolver();

    // The quantum being filled and the output of the last one.
    float* input (int channel) const noexcept;
    const float* output (int channel) const noexcept;

    // Convolves the filled quantum. With wait set, waits for the library's threads; otherwise a
    // thread that has not finished in time makes this quantum's output silent and returns false.
    bool process (bool wait) noexcept;

    // Clears what it heard. Restarts the threads: only while nothing calls process.
    void restart();

private:
    void start();
    void stop();

    std::unique_ptr<Convproc> convolver;
};
