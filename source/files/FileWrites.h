#pragma once

#include <juce_core/juce_core.h>

namespace torvex
{

// Whole-file writes: the data goes to a temporary file in the target's folder that is renamed
// over the target only when complete, so a failed write leaves the old file as it was.
juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

} // namespace torvex
