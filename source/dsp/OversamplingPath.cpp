#include "OversamplingPath.h"

#include "HalfBandDesign.h"

namespace torvex
{

void OversamplingPath::prepare (const ProcessSpec& spec, size_t choice, const SimdKernels& kernels)
{
    channels = stageChannels (spec);
    oversampler.prepare (spec, designHalfBandStages (oversamplingChoices[choice].stages), kernels);

    const auto factor = oversampler.getFactor();
    engine.prepare (
        { spec.sampleRate * static_cast<double> (factor), spec.numChannels, spec.maximumBlockSize * factor }, kernels);
}

void OversamplingPath::reset() noexcept
{
    oversampler.reset();
    engine.reset();
}

float OversamplingPath::process (const float* const* in, float* const* out, int numSamples) noexcept
{
    if (oversampler.getFactor() == 1)
        return engine.process (in, out, channels, numSamples);

    oversampler.processUp (in, numSamples);
    auto* const* oversampled = oversampler.getOversampled();
    const auto reduction = engine.process (oversampled, oversampled, channels, numSamples * oversampler.getFactor());
    oversampler.processDown (out, numSamples);
    return reduction;
}

} // namespace torvex
