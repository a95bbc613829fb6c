#pragma once

#include "ProcessSpec.h"

#include <cstddef>
#include <vector>

namespace torvex
{

// A stage's own channels of samples, one block long each, in one allocation made in prepare.
class ChannelBuffers
{
public:
    void prepare (int numChannels, int numFrames)
    {
        const auto length = static_cast<size_t> (numFrames);
        samples.assign (static_cast<size_t> (numChannels) * length, 0.0f);

        for (size_t ch = 0; ch < maxChannels; ++ch)
            pointers[ch] = ch < static_cast<size_t> (numChannels) ? samples.data() + ch * length : nullptr;
    }

    float* const* channels() noexcept { return pointers; }
    const float* const* channels() const noexcept { return pointers; }
    float* channel (int ch) noexcept { return pointers[ch]; }
    const float* channel (int ch) const noexcept { return pointers[ch]; }

private:
    std::vector<float> samples;
    float* pointers[maxChannels] {};
};

} // namespace torvex
