#pragma once

#include "CharacterEngine.h"
#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace torvex
{

// Oversampling factor of each path, indexed by the "oversampling" choice (Off, 4x, 8x, 16x).
inline constexpr std::array<int, 4> oversamplingFactors { 1, 4, 8, 16 };

// One processing path per oversampling factor. Every path is padded by its compensation delay to
// the latency of the slowest path, so switching factors never changes the reported latency.
struct OversamplingPath
{
    CharacterEngine engine;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler; // stays empty on the 1x path
    HalfBandOversampler fastOversampler; // the same filters and latency, vectorised; no stages on the 1x path
    juce::AudioBuffer<float> workBuffer;
    std::vector<float> compensationDelay[2];
    int32_t pathLatency = 0;
    int32_t delayWritePos = 0;
    bool active = false;
};

} // namespace torvex
