#pragma once

#include <juce_graphics/juce_graphics.h>

namespace torvex
{

// Every editor font comes from here: JUCE's default typeface at a height in pixels with
// juce::Font style flags, so the whole panel changes in one place if the font API does.
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
    return juce::Font (height, styleFlags);
}

} // namespace torvex
