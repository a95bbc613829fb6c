#pragma once

#include "dsp/CharacterEngine.h"

#include <cstdint>

namespace torvex::reference
{

// One frame of numChannels (1 or 2) samples through the engine's state, every value computed
// literally; in and out must be distinct arrays. CharacterEngine::process advances the same
// state the same way, frame by frame, and computes the rest several frames at a time.
void processLiteralFrame (CharacterEngine& engine, const float* in, float* out, int32_t numChannels) noexcept;

} // namespace torvex::reference
