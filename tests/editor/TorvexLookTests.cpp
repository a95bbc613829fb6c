#include "editor/Palette.h"
#include "editor/TorvexLook.h"

#include <gtest/gtest.h>

#include <array>

namespace torvex::testing
{
namespace
{

constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi; // JUCE's default rotary range
constexpr float endAngle = 2.8f * juce::MathConstants<float>::pi;

// The look sets the panel's colours on the widgets it shows; the rest, the size menu's above all,
// keep LookAndFeel_V4's dark scheme rather than falling back to a light one.
TEST (TorvexLook, ColoursItLeavesAloneKeepTheDarkScheme)
{
    const TorvexLook look;
    const juce::LookAndFeel_V4 standard;

    const int colourIds[] = { juce::PopupMenu::backgroundColourId,
                              juce::PopupMenu::textColourId,
                              juce::PopupMenu::highlightedBackgroundColourId,
                              juce::TooltipWindow::backgroundColourId };

    for (auto colourId : colourIds)
        EXPECT_EQ (look.findColour (colourId), standard.findColour (colourId)) << std::hex << colourId;
}

struct GeometryCase
{
    const char* what;
    juce::Rectangle<int> area;
    float position;
    float centreX, centreY, radius, angle;
};

class KnobGeometryCases : public ::testing::TestWithParam<GeometryCase>
{
};

TEST_P (KnobGeometryCases, InsetsByEighteenAndStaysRound)
{
    const auto& c = GetParam();
    const auto knob = knobGeometry (
        c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(), c.position, startAngle, endAngle);

    EXPECT_FLOAT_EQ (knob.centreX, c.centreX) << c.what;
    EXPECT_FLOAT_EQ (knob.centreY, c.centreY) << c.what;
    EXPECT_FLOAT_EQ (knob.radius, c.radius) << c.what;
    EXPECT_FLOAT_EQ (knob.valueAngle, c.angle) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    Areas,
    KnobGeometryCases,
    ::testing::Values (
        GeometryCase { "editor's rotary area, mid value",
                       { 161, 213, 238, 209 },
                       0.5f,
                       280.0f,
                       317.5f,
                       86.5f,
                       2.0f * juce::MathConstants<float>::pi },
        GeometryCase { "minimum", { 0, 0, 100, 100 }, 0.0f, 50.0f, 50.0f, 32.0f, startAngle },
        GeometryCase { "maximum", { 0, 0, 100, 100 }, 1.0f, 50.0f, 50.0f, 32.0f, endAngle },
        GeometryCase {
            "tall area: shorter side sets the radius", { 10, 20, 100, 300 }, 0.0f, 60.0f, 170.0f, 32.0f, startAngle },
        GeometryCase { "36 px or less collapses onto a point",
                       { 10, 20, 30, 200 },
                       0.5f,
                       28.0f,
                       120.0f,
                       0.0f,
                       2.0f * juce::MathConstants<float>::pi }));

class RotaryDrawing : public ::testing::Test
{
protected:
    juce::Image draw (int size, float position)
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        look.drawRotarySlider (g, 0, 0, size, size, position, startAngle, endAngle, slider);
        return image;
    }

    static juce::uint32 at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

    TorvexLook look;
    juce::Slider slider;
};

// A 200 px area gives centre (100, 100) and radius 82: the arcs run on x = 18 and x = 182 at
// nine and three o'clock.
TEST_F (RotaryDrawing, ValueArcSweepsFromStartToValue)
{
    const auto track = juce::Colour (0xff37434b).getARGB();
    const auto gold = Palette::accent.getARGB();

    const auto empty = draw (200, 0.0f);
    EXPECT_EQ (at (empty, 18, 100), track) << "zero sweep at the minimum";
    EXPECT_EQ (at (empty, 181, 100), track);

    const auto full = draw (200, 1.0f);
    EXPECT_EQ (at (full, 18, 100), gold);
    EXPECT_EQ (at (full, 181, 100), gold) << "the whole track at the maximum";

    // At the maximum the pointer aims at five o'clock (2.8 pi): 0.38 r to 0.6 r along that ray.
    const auto pointerX = 100.0f + 0.5f * 82.0f * std::sin (endAngle);
    const auto pointerY = 100.0f - 0.5f * 82.0f * std::cos (endAngle);
    EXPECT_EQ (at (full, static_cast<int> (pointerX), static_cast<int> (pointerY)), gold);
}

TEST_F (RotaryDrawing, KnobBodyIsALinearGradientWithARim)
{
    const auto image = draw (200, 0.0f);

    // Within 2 per channel: the renderer quantises the gradient into a lookup table.
    const auto expectNear = [] (juce::Colour actual, juce::Colour expected, const char* where)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << where;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << where;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << where;
    };

    // The body spans 100 +- 64.78 (radius 0.79 r); the gradient runs corner to corner of its square,
    // so along the other diagonal it sits half way.
    const auto light = Palette::panel.brighter (0.3f);
    const auto halfWay = light.interpolatedWith (Palette::background, 0.5f);
    expectNear (image.getPixelAt (100 + 40, 100 - 40), halfWay, "top right");
    expectNear (image.getPixelAt (100 - 40, 100 + 40), halfWay, "bottom left");
    expectNear (image.getPixelAt (100, 100), halfWay, "centre");
    expectNear (image.getPixelAt (100 - 40, 100 - 40),
                light.interpolatedWith (Palette::background, 0.5f - 40.0f / 129.56f),
                "towards the light top left");

    EXPECT_EQ (at (image, 100, 100 - 74), Palette::background.getARGB())
        << "the ring between knob and arcs stays clear";

    // The 1.2 px rim at radius 64.78 covers most of row 164: lighter than the dark end of the
    // body just inside it and than the ring outside.
    const auto rim = image.getPixelAt (100, 164).getBrightness();
    EXPECT_GT (rim, image.getPixelAt (100, 161).getBrightness());
    EXPECT_GT (rim, image.getPixelAt (100, 167).getBrightness());
}

// At 30 px the inset leaves no area: everything collapses onto (18, 18) and must not fail.
TEST_F (RotaryDrawing, TinyAreaDrawsNothingAwayFromItsCollapsePoint)
{
    const auto image = draw (30, 0.5f);

    for (int y = 0; y < 200; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            if (std::abs (x - 18) > 3 || std::abs (y - 18) > 3)
            {
                ASSERT_EQ (at (image, x, y), Palette::background.getARGB()) << x << ", " << y;
            }
        }
    }
}

} // namespace
} // namespace torvex::testing
