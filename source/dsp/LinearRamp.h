#pragma once

#include "ProcessSpec.h"

#include <algorithm>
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

    // Ramps of the given duration at the spec's rate, at rest at the present target.
    void prepare (const ProcessSpec& spec, double rampSeconds) noexcept
    {
        rampSamples = samplesFor (spec.sampleRate, rampSeconds);
        reset();
    }

    // At rest at the target: the ramp lands where it was heading.
    void reset() noexcept { reset (target); }

    // At rest at the given value, which becomes the target.
    void reset (float value) noexcept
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

    // Writes the next count values, exactly what count calls of next() would return. The ramp is
    // held in locals: through the members every step would go through memory, since values might
    // alias them.
    void process (float* values, int count) noexcept
    {
        auto value = current;
        const auto moving = std::min (count, std::max (remaining, 0));

        for (int n = 0; n < moving; ++n)
        {
            value += step;
            values[n] = value;
        }

        if (moving > 0)
        {
            remaining -= moving;

            if (remaining == 0)
            {
                value = target;
                values[moving - 1] = value;
            }
        }

        current = value;
        std::fill (values + moving, values + count, value);
    }

    // process on two ramps at once, with exactly the values and end states of two process calls.
    // While both are moving their steps are interleaved, so the two chains of additions overlap
    // instead of running one after the other (a character crossfade moves two weights at once).
    static void
    processPair (LinearRamp& first, float* firstValues, LinearRamp& second, float* secondValues, int count) noexcept
    {
        // Frames in which neither ramp reaches its last step, which lands on the target.
        const auto together = std::max (0, std::min ({ count, first.remaining - 1, second.remaining - 1 }));
        auto a = first.current;
        auto b = second.current;

        for (int n = 0; n < together; ++n)
        {
            a += first.step;
            b += second.step;
            firstValues[n] = a;
            secondValues[n] = b;
        }

        first.current = a;
        second.current = b;
        first.remaining -= together;
        second.remaining -= together;
        first.process (firstValues + together, count - together);
        second.process (secondValues + together, count - together);
    }

    bool isRamping() const noexcept { return remaining > 0; }
};

} // namespace torvex
