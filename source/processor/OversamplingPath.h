#pragma once

#include "dsp/CharacterEngine.h"
#include "dsp/HalfBandOversampler.h"

#include <array>

namespace torvex
{

// 2x stages of each path, indexed by the "oversampling" choice (Off, 4x, 8x, 16x).
inline constexpr std::array<int, 4> oversamplingStages { 0, 2, 3, 4 };

inline constexpr int oversamplingFactor (size_t choice) noexcept
{
    return 1 << oversamplingStages[choice];
}

// One processing path at one oversampling factor: the oversampler and the engine at that rate. The
// latency a host sees is the largest of these paths' oversampler latencies.
struct OversamplingPath
{
    CharacterEngine engine;
    HalfBandOversampler oversampler;

    // Designs the filters and sizes the buffers (not on the audio thread); the oversampler runs on
    // the given kernels, as the engine does from its own prepare.
    void prepare (size_t choice, int numChannels, int maxBlockSize, const SimdKernels& kernels);
    void reset() noexcept { oversampler.reset(); }
    int getLatencySamples() const noexcept { return oversampler.getLatencySamples(); }
    int getFactor() const noexcept { return oversampler.getFactor(); }
    // Silence in would give silence out and change nothing.
    bool isAtRest() const noexcept { return engine.isAtRest() && oversampler.isAtRest(); }

    // numSamples (at most the prepared block size) of every channel, up, through the engine and
    // down into out; returns the block's largest gain-reduction reading.
    float process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;
};

} // namespace torvex
