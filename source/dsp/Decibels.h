#pragma once

#include <cmath>

namespace torvex
{

// The linear gain of a level in decibels, in single precision as the engine and the mix use it.
inline float decibelsToGain (float db) noexcept
{
    return powf (10.0f, db / 20.0f);
}

} // namespace torvex
