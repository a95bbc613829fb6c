#pragma once

#include <juce_core/juce_core.h>

namespace torvex
{

// The VST 3 preset file (.vstpreset): "VST3", a version, the processor's class id (32 hexadecimal
// characters) and the offset of its chunk list; then the chunks; then "List", the chunk count and
// each chunk's id, offset and size. The plug-in writes its own presets in it and the host tool reads
// and checks them, so both share this one definition.

// A preset holding one component state (a "Comp" chunk), as every VST 3 host reads it.
juce::MemoryBlock makeVstPreset (const juce::String& classId, const juce::MemoryBlock& component);

// The component state inside a .vstpreset's bytes (its "Comp" chunk); fails with a one-line reason
// and leaves component empty when the bytes hold none.
juce::Result readComponentState (const juce::MemoryBlock& preset, juce::MemoryBlock& component);

} // namespace torvex
