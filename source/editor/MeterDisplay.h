#pragma once

#include "EditorFont.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace torvex::MeterDisplay
{

inline constexpr float levelDecayPerTick = 0.84f; // about 1.51 dB per 33 ms tick
inline constexpr float gainReductionDecayPerTick = 0.88f; // already in dB: 12 % of the reading per tick
inline constexpr float emptyBarDb = -48.0f; // the bar spans -48 dBFS (empty) to 0 dBFS (full)
inline constexpr float silentLevel = 0.00001f; // -100 dBFS: below it the value reads "-inf"

// A new peak shows at once; otherwise the reading falls back by the decay factor.
inline float nextReading (float displayed, float decayPerTick, float publishedPeak) noexcept
{
    return std::max (displayed * decayPerTick, publishedPeak);
}

inline float levelToDb (float level) noexcept
{
    return 20.0f * std::log10 (std::max (level, 1.0e-12f));
}

inline float barFill (float level) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (levelToDb (level) - emptyBarDb) / -emptyBarDb);
}

// Above full scale the bar turns from gold to a warning red.
inline juce::Colour barColour (float level, juce::Colour normal)
{
    return level > 1.0f ? juce::Colour (0xffeb806c) : normal;
}

inline juce::String valueText (float level)
{
    return level < silentLevel ? juce::String ("-inf") : juce::String (levelToDb (level), 1);
}

inline juce::String latencyText (int latencySamples)
{
    return "Latency: " + juce::String (latencySamples) + " samples";
}

// The gain reduction with its unit, as a screen reader reads it; the editor shows it behind "GR".
inline juce::String gainReductionValueText (float gainReductionDb)
{
    return juce::String (gainReductionDb, 1) + " dB";
}

inline juce::String gainReductionText (float gainReductionDb)
{
    return "GR " + gainReductionValueText (gainReductionDb);
}

// The readings' font: they are drawn with it and their changed areas measured with it.
inline juce::Font readingFont()
{
    return makeFont (11.0f);
}

// Where a centred one-line reading's glyphs fall in its box, with room for anti-aliased and
// overhanging edges: a reading that changes repaints where the old and the new text stand, not its
// whole box.
inline juce::Rectangle<int> readingChange (const juce::String& from, const juce::String& to, juce::Rectangle<int> box)
{
    const auto extent = [&box] (const juce::String& text)
    {
        const auto width = std::min (readingFont().getStringWidthFloat (text), static_cast<float> (box.getWidth()));
        const auto left = static_cast<float> (box.getX()) + (static_cast<float> (box.getWidth()) - width) * 0.5f;
        return juce::Rectangle<float> (
                   left, static_cast<float> (box.getY()), width, static_cast<float> (box.getHeight()))
            .getSmallestIntegerContainer();
    };

    return extent (from).getUnion (extent (to)).expanded (3, 1).getIntersection (box.expanded (1));
}

} // namespace torvex::MeterDisplay
