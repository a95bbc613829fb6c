#pragma once

#include "ProcessSpec.h"
#include "Silence.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace torvex
{

// A whole number of samples of delay for each channel, a run of samples at a time. The ring is one
// slot longer than the delay, so reading the slot after the write position gives exactly `delay`
// samples. Memory is allocated only in prepare.
class DelayLine
{
public:
    void prepare (const ProcessSpec& spec, int delaySamples)
    {
        const auto numChannels = static_cast<size_t> (stageChannels (spec));

        for (size_t ch = 0; ch < maxChannels; ++ch)
            rings[ch].assign (ch < numChannels ? static_cast<size_t> (std::max (0, delaySamples) + 1) : 0, 0.0f);

        reset();
    }

    void reset() noexcept
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);

        writePos = 0;
    }

    // count samples of one channel through its ring; in and out may be the same array. Every channel
    // of a run goes through before advance (count) moves the rings on.
    void process (int channel, const float* in, float* out, int count) noexcept
    {
        auto* ring = rings[static_cast<size_t> (channel)].data();
        const auto length = ringLength();
        auto position = writePos;

        for (int start = 0; start < count; start += heldRunFrames)
        {
            const auto run = std::min (heldRunFrames, count - start);
            delayRun (ring, length, position, in + start, out + start, run);
            position = (position + run) % length;
        }
    }

    void advance (int count) noexcept { writePos = static_cast<int32_t> ((writePos + count) % ringLength()); }

    // Whether every slot holds +0.0: then the line puts out exact zeros for as long as zeros go in,
    // wherever its write position stands.
    bool isSilent() const noexcept
    {
        for (const auto& ring : rings)
            if (! isExactSilence (ring.data(), static_cast<int> (ring.size())))
                return false;

        return true;
    }

private:
    int ringLength() const noexcept { return static_cast<int> (rings[0].size()); }

    // Write the slot at the write position, read the next, step on, a run at a time: the same samples
    // come out, ringLength - 1 late, and the ring ends in the same state as sample by sample.
    static void delayRun (float* ring, int length, int position, const float* in, float* out, int count) noexcept
    {
        float held[heldRunFrames];
        std::copy (in, in + count, held);

        const auto delay = length - 1;
        const auto fromRing = std::min (delay, count);
        const auto readPos = position + 1 == length ? 0 : position + 1;
        copyFromRing (ring, length, readPos, out, fromRing);
        std::copy (held, held + (count - fromRing), out + fromRing);

        const auto kept = std::min (count, length);
        copyToRing (ring, length, (position + count - kept) % length, held + (count - kept), kept);
    }

    static void copyFromRing (const float* ring, int length, int position, float* destination, int count) noexcept
    {
        const auto first = std::min (count, length - position);
        std::copy (ring + position, ring + position + first, destination);
        std::copy (ring, ring + (count - first), destination + first);
    }

    static void copyToRing (float* ring, int length, int position, const float* source, int count) noexcept
    {
        const auto first = std::min (count, length - position);
        std::copy (source, source + first, ring + position);
        std::copy (source + first, source + count, ring);
    }

    std::vector<float> rings[maxChannels];
    int32_t writePos = 0;
};

} // namespace torvex
