#pragma once

#include <algorithm>
#include <cstring>

namespace torvex
{

// Whether each of count values is +0.0 bit for bit, the one value digital silence leaves in every
// filter: -0.0, a subnormal or any other pattern is not. Compared against zeros with memcmp, which
// the C library runs on the widest vectors the CPU has, a run at a time, stopping at the first run
// that holds anything.
inline bool isExactSilence (const float* values, int count) noexcept
{
    constexpr int runLength = 256;
    static constexpr float zeros[runLength] {};

    for (int start = 0; start < count; start += runLength)
    {
        const auto length = static_cast<size_t> (std::min (runLength, count - start));

        if (std::memcmp (values + start, zeros, length * sizeof (float)) != 0)
            return false;
    }

    return true;
}

} // namespace torvex
