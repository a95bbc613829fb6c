/*
 * Gives JUCE's stock widgets the palette's colours and paints rotary sliders as a round knob. The
 * constructor registers colours by id, which the base class reads when it draws buttons, boxes and
 * linear sliders. Rotary drawing goes another way: knobGeometry turns the slider's area and
 * position into a centre, radius and angle, and drawRotarySlider paints from those, back to front.
 * Neither keeps state between calls.
 */
#include "TorvexLook.h"

#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
constexpr float knobInsetPx = 18.0f;
constexpr float arcThicknessPx = 5.0f;
// The body's edge lies at 0.79 of the radius, so the pointer, ending at 0.6, stays on the body and
// a gap separates the body from the arcs.
constexpr float bodyDiameterPerRadius = 1.58f;
constexpr float rimThicknessPx = 1.2f;
constexpr float pointerThicknessPx = 4.0f;
constexpr float pointerStartPerRadius = 0.38f;
constexpr float pointerEndPerRadius = 0.6f;
const juce::Colour rimColour { 0xff34434c };
} // namespace

KnobGeometry knobGeometry (int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle) noexcept
{
    const auto left = static_cast<float> (x) + knobInsetPx;
    const auto top = static_cast<float> (y) + knobInsetPx;
    // An area under 36 px on a side would go negative after both insets; the clamp makes the
    // radius zero instead.
    const auto w = std::max (0.0f, static_cast<float> (width) - 2.0f * knobInsetPx);
    const auto h = std::max (0.0f, static_cast<float> (height) - 2.0f * knobInsetPx);

    KnobGeometry geometry;
    // A 238 by 209 area leaves 202 by 173, so the radius is 86.5 and the centre is 119, 104.5 from
    // the area's corner.
    geometry.radius = std::min (w, h) / 2.0f;
    geometry.centreX = left + w / 2.0f;
    geometry.centreY = top + h / 2.0f;
    geometry.valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    return geometry;
}

TorvexLook::TorvexLook()
{
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    // These two reach only the linear sliders; the knob takes its colours straight from Palette.
    setColour (juce::Slider::trackColourId, Palette::accent);
    setColour (juce::Slider::thumbColourId, Palette::accent);
    setColour (juce::TextButton::buttonColourId, Palette::panel);
    setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::background);
    setColour (juce::ToggleButton::textColourId, Palette::mutedText);
    setColour (juce::ToggleButton::tickColourId, Palette::accent);
    setColour (juce::ComboBox::backgroundColourId, Palette::panel);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, Palette::mutedText.withAlpha (0.4f));
    setColour (juce::ComboBox::arrowColourId, Palette::accent);
}

TorvexLook::~TorvexLook() = default;

void TorvexLook::drawRotarySlider (juce::Graphics& g,
                                   int x,
                                   int y,
                                   int width,
                                   int height,
                                   float sliderPosProportional,
                                   float rotaryStartAngle,
                                   float rotaryEndAngle,
                                   juce::Slider&)
{
    const auto knob = knobGeometry (x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    const auto cx = knob.centreX;
    const auto cy = knob.centreY;
    const auto r = knob.radius;
    const auto a = knob.valueAngle;

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::panel.brighter (0.15f));
    g.strokePath (track, juce::PathStrokeType (arcThicknessPx));

    juce::Path valueArc;
    // Shares the track's centre, radius and start angle, so it covers the track exactly up to the
    // value and must be stroked after it.
    valueArc.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, a, true);
    g.setColour (Palette::accent);
    g.strokePath (valueArc, juce::PathStrokeType (arcThicknessPx));

    const auto d = bodyDiameterPerRadius * r;
    const juce::Rectangle<float> body (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setGradientFill (juce::ColourGradient (
        Palette::panel.brighter (0.3f), body.getTopLeft(), Palette::background, body.getBottomRight(), false));
    g.fillEllipse (body);

    g.setColour (rimColour);
    g.drawEllipse (body, rimThicknessPx);

    // Angles run clockwise from twelve o'clock and y grows downwards, hence sine for x and minus
    // cosine for y: a quarter turn puts the tip at cx + 0.6 r, level with cy.
    const auto sinA = std::sin (a);
    const auto cosA = std::cos (a);
    g.setColour (Palette::accent);
    g.drawLine (juce::Line<float> (cx + pointerStartPerRadius * r * sinA,
                                   cy - pointerStartPerRadius * r * cosA,
                                   cx + pointerEndPerRadius * r * sinA,
                                   cy - pointerEndPerRadius * r * cosA),
                pointerThicknessPx);
}

} // namespace torvex
