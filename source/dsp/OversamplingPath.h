#pragma once

#include "CharacterEngine.h"
#include "Choices.h"
#include "HalfBandOversampler.h"
#include "ProcessSpec.h"

#include <cstddef>
#include <cstdint>

namespace torvex
{

// What a path's engine follows, as the signal path drives it: the character and Amounts, and the
// levels of the path the listener hears when this one comes alive. Every kind of path (this core's,
// the literal form's) holds its engine this way.
struct EnginePath
{
    CharacterEngine engine;

    void follow (int32_t character, const float* amounts) noexcept
    {
        engine.setCharacter (character);
        engine.setAmounts (amounts);
    }

    void takeLevelsFrom (const EnginePath& heard) noexcept { engine.takeLevelsFrom (heard.engine); }
    bool isRamping() const noexcept { return engine.isRamping(); }
};

// One processing path at one oversampling choice: the oversampler and the engine at that
// choice's rate, both prepared here. The latency a host sees is the largest of these paths'
// oversampler latencies.
struct OversamplingPath : EnginePath
{
    HalfBandOversampler oversampler;

    // Designs the filters and sizes the buffers for the spec (the host's rate and blocks; not on the
    // audio thread), the engine at the oversampled rate; everything runs on the given kernels.
    void prepare (const ProcessSpec& spec, size_t choice, const SimdKernels& kernels);
    // The filters emptied and the engine at rest at what it follows.
    void reset() noexcept;
    int getLatencySamples() const noexcept { return oversampler.getLatencySamples(); }
    // Silence in would give silence out and change nothing.
    bool isAtRest() const noexcept { return engine.isAtRest() && oversampler.isAtRest(); }

    // numSamples (at most the prepared block size) of the prepared channels, up, through the engine
    // and down into out; returns the block's largest gain-reduction reading.
    float process (const float* const* in, float* const* out, int numSamples) noexcept;

private:
    int channels = 1;
};

} // namespace torvex
