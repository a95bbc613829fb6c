#pragma once

#include <algorithm>

namespace torvex
{

// What every stage is prepared from: prepare (spec) sizes the stage's memory and derives its
// coefficients (not on the audio thread), then resets it; reset() puts its state to rest, and
// process runs a block of at most maximumBlockSize frames.
struct ProcessSpec
{
    double sampleRate = 44100.0;
    int numChannels = 2;
    int maximumBlockSize = 1;
};

// Every stage runs mono or stereo, the module's two layouts.
inline constexpr int maxChannels = 2;

// The channels a stage runs for a spec: at least one, so a stage prepared for none has buffers to
// point at, though it is never handed a block.
inline int stageChannels (const ProcessSpec& spec) noexcept
{
    return std::clamp (spec.numChannels, 1, maxChannels);
}

// Frames a stage holds on its stack at once where it copies or ramps a run (the delay lines, the
// signal path's mix); the character stage's own runs are the kernels' maxRunFrames.
inline constexpr int heldRunFrames = 256;

} // namespace torvex
