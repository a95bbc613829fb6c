#include "OversamplingPath.h"

#include "dsp/HalfBandDesign.h"

namespace torvex
{

void OversamplingPath::prepare (size_t choice, int numChannels, int maxBlockSize, const SimdKernels& kernels)
{
    oversampler.prepare (designHalfBandStages (oversamplingChoices[choice].stages), numChannels, maxBlockSize, kernels);
}

float OversamplingPath::process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    // With no stages the engine writes straight into out.
    if (oversampler.getFactor() == 1)
        return engine.processBlock (in, out, numChannels, numSamples);

    oversampler.processUp (in, numSamples);
    auto* const* oversampled = oversampler.getOversampled();
    // The engine works in place; 64 samples at 4x are 256 frames.
    const auto reduction =
        engine.processBlock (oversampled, oversampled, numChannels, numSamples * oversampler.getFactor());
    oversampler.processDown (out, numSamples);
    return reduction;
}

} // namespace torvex
