#pragma once

#include "dsp/OversamplingPath.h"
#include "dsp/SignalPath.h"
#include "support/CountingKernels.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace torvex::testing
{

using ProductPath = SignalPath<OversamplingPath>;

// Stereo samples as the signal path takes them from a host: one plain array per channel.
struct StereoSamples
{
    std::vector<float> channel[2];

    explicit StereoSamples (int numSamples, float value = 0.0f)
        : channel { std::vector<float> (static_cast<size_t> (numSamples), value),
                    std::vector<float> (static_cast<size_t> (numSamples), value) }
    {
    }

    int size() const noexcept { return static_cast<int> (channel[0].size()); }
    void clear() noexcept
    {
        for (auto& samples : channel)
            std::fill (samples.begin(), samples.end(), 0.0f);
    }
};

// Uniform noise in [-amplitude, amplitude] in both channels, the same for the same seed.
inline StereoSamples stereoNoise (int numSamples, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    StereoSamples samples (numSamples);

    for (auto& channel : samples.channel)
        for (auto& sample : channel)
            sample = distribution (generator);

    return samples;
}

inline PathSettings fullAmount (int character, int choice)
{
    PathSettings settings;
    settings.character = character;
    settings.choice = choice;

    for (auto& amount : settings.amounts)
        amount = 1.0f;

    return settings;
}

inline bool isPositiveZero (float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits == 0;
}

} // namespace torvex::testing
