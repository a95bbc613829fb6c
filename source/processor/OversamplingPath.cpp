#include "OversamplingPath.h"

#include <juce_dsp/juce_dsp.h>

namespace torvex
{

std::vector<HalfBandOversampler::StageDesign> designHalfBandStages (int numStages)
{
    std::vector<HalfBandOversampler::StageDesign> stages;

    for (int n = 0; n < numStages; ++n)
    {
        const auto steepness = n == 0 ? 0.5f : 1.0f;
        const auto transitionUp = 0.10f * steepness;
        const auto transitionDown = 0.12f * steepness;
        const auto stopbandUpDb = -90.0f + 10.0f * static_cast<float> (n);
        const auto stopbandDownDb = -75.0f + 10.0f * static_cast<float> (n);

        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (transitionUp, stopbandUpDb);
        const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (transitionDown, stopbandDownDb);

        HalfBandOversampler::StageDesign stage;
        stage.up.assign (up->getRawCoefficients(), up->getRawCoefficients() + up->getFilterOrder() + 1);
        stage.down.assign (down->getRawCoefficients(), down->getRawCoefficients() + down->getFilterOrder() + 1);
        stages.push_back (std::move (stage));
    }

    return stages;
}

void OversamplingPath::prepare (size_t choice, int numChannels, int maxBlockSize)
{
    oversampler.prepare (designHalfBandStages (oversamplingStages[choice]), numChannels, maxBlockSize);
}

float OversamplingPath::process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    if (oversampler.getFactor() == 1)
        return engine.processBlock (in, out, numChannels, numSamples);

    oversampler.processUp (in, numSamples);
    auto* const* oversampled = oversampler.getOversampled();
    const auto reduction =
        engine.processBlock (oversampled, oversampled, numChannels, numSamples * oversampler.getFactor());
    oversampler.processDown (out, numSamples);
    return reduction;
}

} // namespace torvex
