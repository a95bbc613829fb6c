/*
 * Fixes the opaque ARGB colours that the editor's own painting and its widget styling both draw
 * from.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace torvex::Palette
{
inline const juce::Colour background { 0xff101820 };
inline const juce::Colour panel { 0xff1a2731 };
inline const juce::Colour accent { 0xffd8bd81 };
inline const juce::Colour text { 0xffedf3ef };
inline const juce::Colour mutedText { 0xff95a7ad };
} // namespace torvex::Palette
