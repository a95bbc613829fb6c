#pragma once

#include <cmath>
#include <cstdint>

namespace torvex
{

// A float that moves in equal steps to a new target over a fixed number of samples. Every value
// the audio thread derives from a parameter goes through one, so nothing ever changes in a step.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t rampSamples = 1;
    int32_t remaining = 0;

    // Length in samples for a ramp of the given duration at the given rate: truncated, at least 1.
    static int32_t samplesFor (double rate, double seconds) noexcept
    {
        const auto samples = static_cast<int32_t> (rate * seconds);
        return samples < 1 ? 1 : samples;
    }

    void jumpTo (float value) noexcept
    {
        current = value;
        target = value;
        step = 0.0f;
        remaining = 0;
    }

    // A target within 1e-7 of the present one neither restarts nor lengthens a running ramp.
    void setTarget (float value) noexcept
    {
        if (std::fabs (value - target) < 1.0e-7f)
            return;

        target = value;
        remaining = rampSamples;
        step = (value - current) / static_cast<float> (rampSamples);
    }

    // The last step lands on the target exactly, so rounding never leaves a ramp short or beyond.
    float next() noexcept
    {
        if (remaining > 0)
        {
            current += step;

            if (--remaining == 0)
                current = target;
        }

        return current;
    }

    bool isRamping() const noexcept { return remaining > 0; }
};

} // namespace torvex
