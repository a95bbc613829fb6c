#include "LevelMeter.h"

#include "AccessibleReading.h"

#include "MeterDisplay.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
// In the meter's own coordinates, which start a pixel outside everything it draws.
const juce::Rectangle<int> barBox { 28, 1, 10, 144 };
constexpr float barCornerPx = 4.0f;
const juce::Rectangle<int> captionBox { 6, 158, 56, 18 };
const juce::Rectangle<int> valueBox { 1, 179, 66, 18 };
const juce::Rectangle<int> meterArea = barBox.getUnion (captionBox).getUnion (valueBox).expanded (1);

// A moving bar and a changing reading are repainted apart: the two are a few hundred pixels of the
// meter, and software painting and the copy to the screen cost by the pixel. Each area takes a
// pixel more on every side than its drawing, so the rounded ends are always repainted whole.
juce::Rectangle<int> barArea()
{
    return barBox.expanded (1);
}

// The rows of a bar that change when its fill moves: from the higher top down to the lower top's
// rounded corners, a pixel more either way for the anti-aliased edges. A bar shorter than its two
// corners changes shape as a whole, as does a first showing (no previous fill).
juce::Rectangle<int> barChange (float fromFill, float toFill)
{
    const auto height = static_cast<float> (barBox.getHeight());

    if (fromFill < 0.0f || std::min (fromFill, toFill) * height < 2.0f * barCornerPx + 1.0f)
        return barArea();

    const auto topOf = [height] (float fill) { return static_cast<float> (barBox.getY()) + height * (1.0f - fill); };
    const auto upper = static_cast<int> (std::floor (std::min (topOf (fromFill), topOf (toFill)))) - 1;
    const auto lower = static_cast<int> (std::ceil (std::max (topOf (fromFill), topOf (toFill)) + barCornerPx)) + 1;
    return barArea().getIntersection ({ barArea().getX(), upper, barArea().getWidth(), lower - upper });
}
} // namespace

LevelMeter::LevelMeter (const juce::String& captionText)
    : caption (captionText)
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<int> LevelMeter::boundsForBarAt (juce::Point<int> barTopLeft) noexcept
{
    return meterArea + (barTopLeft - barBox.getPosition());
}

void LevelMeter::takePeak (float publishedPeak)
{
    level = MeterDisplay::nextReading (level, MeterDisplay::levelDecayPerTick, publishedPeak);

    const auto fill = MeterDisplay::barFill (level);
    const auto over = level > 1.0f;

    if (over != shownOver)
        repaint (barArea()); // the whole bar changes colour
    else if (fill != shownFill)
        repaint (barChange (shownFill, fill));

    shownFill = fill;
    shownOver = over;

    // The reading repaints where its old and its new text stand.
    if (auto text = MeterDisplay::valueText (level); text != shownText)
    {
        repaint (MeterDisplay::readingChange (shownText, text, valueBox));
        shownText = std::move (text);
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto fill = MeterDisplay::barFill (level);
    const auto track = barBox.toFloat();

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (track, barCornerPx);

    g.setColour (MeterDisplay::barColour (level, Palette::accent));
    g.fillRoundedRectangle (track.getX(),
                            track.getY() + track.getHeight() * (1.0f - fill),
                            track.getWidth(),
                            track.getHeight() * fill,
                            barCornerPx);

    g.setColour (Palette::mutedText);
    g.setFont (MeterDisplay::readingFont());
    g.drawText (caption, captionBox, juce::Justification::centred, true);
    g.drawText (MeterDisplay::valueText (level), valueBox, juce::Justification::centred, true);
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return makeReadingHandler (
        *this, juce::AccessibilityRole::progressBar, [this] { return MeterDisplay::valueText (level) + " dBFS"; });
}

} // namespace torvex
