#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvex
{

// Where the Amount knob sits inside a slider's rotary area, and where it points.
struct KnobGeometry
{
    float centreX = 0.0f;
    float centreY = 0.0f;
    float radius = 0.0f; // of the track arcs
    float valueAngle = 0.0f; // radians, 0 at twelve o'clock, clockwise
};

// The 18 px inset keeps the 5 px arc strokes inside the area; the shorter side sets the radius,
// so a non-square area still gives a round knob centred in the longer side.
KnobGeometry knobGeometry (int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle) noexcept;

// The plug-in's colours on JUCE's standard widgets, and its own rotary knob.
class TorvexLook : public juce::LookAndFeel_V4
{
public:
    TorvexLook();
    ~TorvexLook() override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;
};

} // namespace torvex
