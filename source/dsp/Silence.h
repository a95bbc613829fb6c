#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace torvex
{

// Whether each of count values is +0.0 bit for bit, the one value digital silence leaves in every
// filter: -0.0, a subnormal or any other pattern is not. Tested a run at a time, so the test
// vectorises and stops at the first run that holds anything.
inline bool isExactSilence (const float* values, int count) noexcept
{
    constexpr int runLength = 64;

    for (int start = 0; start < count; start += runLength)
    {
        const auto end = std::min (count, start + runLength);
        uint32_t bits = 0;

        for (int i = start; i < end; ++i)
        {
            uint32_t sample = 0;
            std::memcpy (&sample, values + i, sizeof (sample));
            bits |= sample;
        }

        if (bits != 0)
            return false;
    }

    return true;
}

} // namespace torvex
