#pragma once

#include "dsp/CharacterEngine.h"
#include "dsp/Choices.h"
#include "dsp/HalfBandOversampler.h"

namespace torvex
{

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
