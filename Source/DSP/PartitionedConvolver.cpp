#include "PartitionedConvolver.h"

#include <algorithm>

namespace
{
// Block sizes, shortest first. A level's block ending at sample n gives the output for samples
// n - block + offset onwards, and the quantum from n - (lag + 1) * quantum is given out next, so an
// offset of block - (lag + 1) * quantum is the earliest each level may start at; each level covers
// the response up to where the next starts (three partitions each but the last).
constexpr int blockSizes[] = { 512, 2048, 8192, 32768 };

constexpr int levelOffset (int level)
{
    return level == 0 ? 0 : blockSizes[level] - (PartitionedConvolver::lag + 1) * PartitionedConvolver::quantum;
}

std::int64_t wrap (std::int64_t index, size_t size) noexcept
{
    return index & (std::int64_t) (size - 1);
}

void readRing (const std::vector<float>& ring, std::int64_t from, int n, float* to) noexcept
{
    const auto start = wrap (from, ring.size());
    const auto first = (int) std::min ((std::int64_t) n, (std::int64_t) ring.size() - start);
    std::copy_n (ring.data() + start, first, to);
    std::copy_n (ring.data(), n - first, to + first);
}

void addToRing (std::vector<float>& ring, std::int64_t from, int n, const float* samples) noexcept
{
    const auto start = wrap (from, ring.size());
    const auto first = (int) std::min ((std::int64_t) n, (std::int64_t) ring.size() - start);
    juce::FloatVectorOperations::add (ring.data() + start, samples, first);
    juce::FloatVectorOperations::add (ring.data(), samples + first, n - first);
}
} // namespace

// Uniform partitions of one block size over one stretch of the response (overlap-save with
// transforms twice the block long). Spectra are kept as separate real and imaginary parts, so the
// multiply-adds run four or eight bins at a time.
class PartitionedConvolver::Level
{
public:
    // Covers channels[c][offset] up to end.
    Level (int blockSizeToUse, int offsetToUse, int end, const float* const* channels)
        : blockSize (blockSizeToUse),
          offset (offsetToUse),
          numPartitions ((end - offsetToUse + blockSizeToUse - 1) / blockSizeToUse),
          bins (blockSizeToUse + 1),
          fft (juce::roundToInt (std::log2 (2 * blockSizeToUse))),
          work ((size_t) (4 * blockSizeToUse)),
          sum ((size_t) (2 * bins))
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            filter[(size_t) ch].resize ((size_t) (2 * numPartitions * bins));
            input[(size_t) ch].resize ((size_t) (2 * numPartitions * bins));
            for (int k = 0; k < numPartitions; ++k)
            {
                std::fill (work.begin(), work.end(), 0.0f);
                const auto from = offset + k * blockSize;
                std::copy_n (channels[ch] + from, std::min (blockSize, end - from), work.data());
                fft.performRealOnlyForwardTransform (work.data(), true);
                store (work.data(), spectrum (filter[(size_t) ch], k));
            }
        }
    }

    int getBlockSize() const noexcept { return blockSize; }

    void reset() noexcept
    {
        newest = 0;
        heardBlocks = 0;
    }

    // `heardSamples`: samples heard, a whole number of this level's blocks.
    void process (const std::array<std::vector<float>, 2>& heardInput, std::array<std::vector<float>, 2>& pendingOutput,
                  std::int64_t heardSamples) noexcept
    {
        newest = (newest + 1) % numPartitions;
        // Input spectra older than the last reset are not summed: nothing to clear when forgetting.
        heardBlocks = std::min (heardBlocks + 1, numPartitions);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            readRing (heardInput[ch], heardSamples - 2 * blockSize, 2 * blockSize, work.data());
            fft.performRealOnlyForwardTransform (work.data(), true);
            store (work.data(), spectrum (input[ch], newest));

            std::fill (sum.begin(), sum.end(), 0.0f);
            for (int k = 0; k < heardBlocks; ++k)
                multiplyAdd (spectrum (input[ch], (newest - k + numPartitions) % numPartitions), spectrum (filter[ch], k));

            for (int i = 0; i < bins; ++i)
            {
                work[(size_t) (2 * i)] = sum[(size_t) i];
                work[(size_t) (2 * i + 1)] = sum[(size_t) (bins + i)];
            }
            fft.performRealOnlyInverseTransform (work.data());
            // The circular transform's second half is the block's true output.
            addToRing (pendingOutput[ch], heardSamples - blockSize + offset, blockSize, work.data() + blockSize);
        }
    }

private:
    float* spectrum (std::vector<float>& spectra, int k) noexcept { return spectra.data() + (size_t) (2 * k * bins); }

    // From the transform's interleaved bins into real parts, then imaginary parts.
    void store (const float* interleaved, float* split) const noexcept
    {
        for (int i = 0; i < bins; ++i)
        {
            split[i] = interleaved[2 * i];
            split[bins + i] = interleaved[2 * i + 1];
        }
    }

    void multiplyAdd (const float* x, const float* h) noexcept
    {
        const auto* __restrict xr = x;
        const auto* __restrict xi = x + bins;
        const auto* __restrict hr = h;
        const auto* __restrict hi = h + bins;
        auto* __restrict sr = sum.data();
        auto* __restrict si = sum.data() + bins;
        for (int i = 0; i < bins; ++i)
        {
            sr[i] += xr[i] * hr[i] - xi[i] * hi[i];
            si[i] += xr[i] * hi[i] + xi[i] * hr[i];
        }
    }

    const int blockSize, offset, numPartitions, bins;
    juce::dsp::FFT fft;
    std::array<std::vector<float>, 2> filter, input; // numPartitions spectra per channel
    std::vector<float> work, sum;
    int newest = 0, heardBlocks = 0;
};

PartitionedConvolver::PartitionedConvolver (const float* const* channels, int numSamples)
{
    constexpr auto numLevels = (int) std::size (blockSizes);
    int reach = quantum;
    for (int l = 0; l < numLevels && levelOffset (l) < numSamples; ++l)
    {
        const auto end = l + 1 < numLevels ? std::min (numSamples, levelOffset (l + 1)) : numSamples;
        levels.push_back (std::make_unique<Level> (blockSizes[l], levelOffset (l), end, channels));
        reach = std::max (reach, levelOffset (l) + (lag + 1) * quantum);
    }

    const auto longest = levels.empty() ? quantum : levels.back()->getBlockSize();
    for (size_t ch = 0; ch < 2; ++ch)
    {
        heard[ch].resize ((size_t) juce::nextPowerOfTwo (2 * longest));
        // Written up to the furthest offset ahead of the quantum given out next.
        pending[ch].resize ((size_t) juce::nextPowerOfTwo (reach + longest));
    }
}

PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::process (const float* const* input, float* const* output) noexcept
{
    for (size_t ch = 0; ch < 2; ++ch)
        std::copy_n (input[ch], quantum, heard[ch].data() + wrap (position, heard[ch].size()));
    position += quantum;

    for (auto& level : levels)
        if (position % level->getBlockSize() == 0)
            level->process (heard, pending, position);

    const auto from = position - (lag + 1) * quantum;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (from < 0)
        {
            std::fill_n (output[ch], quantum, 0.0f);
            continue;
        }
        auto* samples = pending[ch].data() + wrap (from, pending[ch].size());
        std::copy_n (samples, quantum, output[ch]);
        std::fill_n (samples, quantum, 0.0f);
    }
}

void PartitionedConvolver::reset() noexcept
{
    for (size_t ch = 0; ch < 2; ++ch)
    {
        std::fill (heard[ch].begin(), heard[ch].end(), 0.0f);
        std::fill (pending[ch].begin(), pending[ch].end(), 0.0f);
    }
    for (auto& level : levels)
        level->reset();
    position = 0;
}
