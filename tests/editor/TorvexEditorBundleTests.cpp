#include "EditorTestSupport.h"

#include "editor/EditorSettings.h"
#include "support/BundleRender.h"

#include <filesystem>

#include <unistd.h>

// The editor at each size through the built bundle: torvex-host loads it through JUCE's VST 3
// hosting, as a DAW does, opens the view in a real window while audio runs and saves what the X
// server shows. Each run gets its own X server with a screen large enough for the 200 % window
// (the shared test display is smaller), so no other test's window can cover it.
namespace torvex::testing
{
namespace
{

class PrivateXServer
{
public:
    PrivateXServer()
    {
        // CTest runs these cases side by side: each starts its search at a place of its own. Xvfb
        // itself decides whether a number is free (it takes over the lock of a server that died
        // without cleaning up, and exits if a live one holds it) and prints the number on its output
        // once it accepts clients, so a case never mistakes another case's server for its own.
        const auto first = 300 + static_cast<int> (::getpid() % 50);

        for (int number = first; number < first + 100 && display.isEmpty(); ++number)
        {
            if (! server.start (juce::StringArray { "Xvfb",
                                                    ":" + juce::String (number),
                                                    "-displayfd",
                                                    "1",
                                                    "-screen",
                                                    "0",
                                                    "2560x1600x24",
                                                    "-nolisten",
                                                    "tcp" },
                                juce::ChildProcess::wantStdOut))
                return; // Xvfb missing: running() stays false

            juce::String reported;
            char c = 0;

            while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
                reported += c;

            if (reported.trim() == juce::String (number))
                display = ":" + reported.trim();
            else
                server.kill();
        }
    }

    ~PrivateXServer()
    {
        if (server.isRunning())
            server.kill();
    }

    bool running() { return display.isNotEmpty() && server.isRunning(); }
    const juce::String& getDisplay() const noexcept { return display; }

private:
    juce::ChildProcess server;
    juce::String display;
};

juce::File bundle()
{
    return juce::File (std::filesystem::weakly_canonical (TORVEX_BUNDLE_PATH).string());
}

struct HostRun
{
    int exitCode = -1;
    juce::String output;
    juce::Image screenshot;
};

class EditorThroughTheBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xServer.running()) << "cannot start Xvfb: it is one of the project's dependencies";
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // torvex-host editor with the user's size in a settings file of its own configuration folder.
    HostRun run (int userPercent, const juce::StringArray& options = {})
    {
        const auto configHome = folder.getChildFile ("config-" + juce::String (userPercent));
        EXPECT_TRUE (
            EditorSettings (configHome.getChildFile ("Brannoway/Torvex.settings")).setSizePercent (userPercent));
        const auto png = folder.getChildFile ("editor-" + juce::String (userPercent) + ".png");

        // ChildProcess passes the environment on, so the two variables are set around the start.
        TemporaryEnvironment displayVariable ("DISPLAY", xServer.getDisplay());
        TemporaryEnvironment configVariable ("XDG_CONFIG_HOME", configHome.getFullPathName());
        juce::StringArray arguments { "editor", bundle().getFullPathName(), png.getFullPathName() };
        arguments.addArray (options);
        const auto outcome = runHost (arguments);
        return { outcome.exitCode, outcome.output, juce::ImageFileFormat::loadFrom (png) };
    }

    struct TemporaryEnvironment
    {
        TemporaryEnvironment (const char* name, const juce::String& value)
            : variable (name)
        {
            if (const auto* previous = std::getenv (name))
                saved = previous;

            ::setenv (name, value.toRawUTF8(), 1);
        }

        ~TemporaryEnvironment()
        {
            if (saved.has_value())
                ::setenv (variable, saved->c_str(), 1);
            else
                ::unsetenv (variable);
        }

        const char* variable;
        std::optional<std::string> saved;
    };

    PrivateXServer xServer;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-editor-bundle-" + juce::Uuid().toString());
};

// Brings a screenshot back to the editor's 560 x 655 by averaging the source pixels each target
// pixel covers (fractional edges weighted), as a downscaling filter does.
juce::Image downscaledTo100 (const juce::Image& image, float scale)
{
    juce::Image result (juce::Image::RGB, 560, 655, true);

    for (int y = 0; y < 655; ++y)
    {
        for (int x = 0; x < 560; ++x)
        {
            const auto x0 = static_cast<float> (x) * scale, x1 = static_cast<float> (x + 1) * scale;
            const auto y0 = static_cast<float> (y) * scale, y1 = static_cast<float> (y + 1) * scale;
            float sums[3] {}, weightSum = 0.0f;

            for (auto sy = static_cast<int> (y0); static_cast<float> (sy) < y1 && sy < image.getHeight(); ++sy)
            {
                const auto wy = std::min (y1, static_cast<float> (sy + 1)) - std::max (y0, static_cast<float> (sy));

                for (auto sx = static_cast<int> (x0); static_cast<float> (sx) < x1 && sx < image.getWidth(); ++sx)
                {
                    const auto w =
                        wy * (std::min (x1, static_cast<float> (sx + 1)) - std::max (x0, static_cast<float> (sx)));
                    const auto pixel = image.getPixelAt (sx, sy);
                    sums[0] += w * pixel.getRed();
                    sums[1] += w * pixel.getGreen();
                    sums[2] += w * pixel.getBlue();
                    weightSum += w;
                }
            }

            result.setPixelAt (x,
                               y,
                               juce::Colour (static_cast<juce::uint8> (sums[0] / weightSum + 0.5f),
                                             static_cast<juce::uint8> (sums[1] / weightSum + 0.5f),
                                             static_cast<juce::uint8> (sums[2] / weightSum + 0.5f)));
        }
    }

    return result;
}

// Mean absolute difference per colour channel over an area, 0 to 255.
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double total = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                     std::abs (p.getBlue() - q.getBlue());
        }
    }

    return total / (3.0 * area.getWidth() * area.getHeight());
}

// The editor's parts that do not move with the audio, in editor pixels.
struct Region
{
    const char* name;
    juce::Rectangle<int> area;
};

const Region steadyRegions[] = {
    { "header", { 30, 20, 230, 70 } },          { "BYPASS toggle", { 425, 27, 105, 28 } },
    { "WARM button", { 48, 112, 107, 35 } },    { "PUNCH button", { 167, 112, 107, 35 } },
    { "AIR button", { 286, 112, 107, 35 } },    { "DENSE button", { 405, 112, 107, 35 } },
    { "description", { 38, 156, 484, 23 } },    { "Amount label", { 190, 190, 180, 23 } },
    { "Amount knob", { 161, 213, 238, 235 } },  { "meter captions", { 74, 405, 412, 18 } },
    { "Dry/Wet slider", { 36, 464, 475, 34 } }, { "Output slider", { 36, 506, 475, 34 } },
    { "Oversampling", { 144, 558, 264, 30 } },  { "latency and version", { 36, 624, 488, 18 } },
};

// How far a resampled screenshot may sit from the 100 % one, in levels of 255: text and edges are
// drawn afresh at each size, so averaged glyph edges differ by a few levels at 200 %. At fractional
// sizes edges fall across pixels and small text is fitted to other glyph widths, which moves the
// bold button texts most; a control out of place leaves tens of levels over its area.
double regionTolerance (int percent)
{
    return percent % 100 == 0 ? 8.0 : 14.0;
}

TEST_F (EditorThroughTheBundle, EverySizeShowsEveryControlInItsScaledPlace)
{
    const auto reference = run (100);
    ASSERT_EQ (reference.exitCode, 0) << reference.output;
    ASSERT_TRUE (reference.screenshot.isValid());
    ASSERT_EQ (reference.screenshot.getBounds(), juce::Rectangle<int> (560, 655));

    for (auto percent : EditorSettings::sizePercents)
    {
        if (percent == 100)
            continue;

        SCOPED_TRACE (juce::String (percent) + " %");
        const auto scale = static_cast<float> (percent) / 100.0f;
        const auto result = run (percent);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_TRUE (result.screenshot.isValid());

        // The whole editor, nothing cut off: the host's window is the scaled size, rounded up.
        const auto width = static_cast<int> (std::ceil (560.0f * scale)),
                   height = static_cast<int> (std::ceil (655.0f * scale));
        EXPECT_TRUE (result.output.contains ("\"width\": " + juce::String (width))) << result.output;
        EXPECT_TRUE (result.output.contains ("\"height\": " + juce::String (height))) << result.output;
        ASSERT_EQ (result.screenshot.getBounds(), juce::Rectangle<int> (width, height));

        const auto resampled = downscaledTo100 (result.screenshot, scale);

        for (const auto& region : steadyRegions)
            EXPECT_LT (meanDifference (resampled, reference.screenshot, region.area), regionTolerance (percent))
                << region.name;
    }
}

TEST_F (EditorThroughTheBundle, At200PercentTextIsDrawnAtTheScaledSizeNotEnlarged)
{
    const auto result = run (200);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    ASSERT_EQ (result.screenshot.getBounds(), juce::Rectangle<int> (1120, 1310));

    // An enlarged 560 x 655 picture repeats every pixel in a 2 x 2 block; text drawn at twice the
    // size has its anti-aliased edges at the finer grid, so its blocks mostly do not repeat.
    int blocks = 0, uneven = 0;
    const juce::Rectangle<int> titleAndButtons { 2 * 34, 2 * 44, 2 * 478, 2 * 103 };

    for (int y = titleAndButtons.getY(); y < titleAndButtons.getBottom(); y += 2)
    {
        for (int x = titleAndButtons.getX(); x < titleAndButtons.getRight(); x += 2)
        {
            const auto p = result.screenshot.getPixelAt (x, y);
            const bool flat = p == result.screenshot.getPixelAt (x + 1, y) &&
                              p == result.screenshot.getPixelAt (x, y + 1) &&
                              p == result.screenshot.getPixelAt (x + 1, y + 1);
            const bool edge =
                p != result.screenshot.getPixelAt (x + 2, y) || p != result.screenshot.getPixelAt (x, y + 2);

            if (edge)
            {
                ++blocks;
                uneven += flat ? 0 : 1;
            }
        }
    }

    ASSERT_GT (blocks, 500);
    EXPECT_GT (uneven * 2, blocks) << uneven << " of " << blocks << " edge blocks";
}

// The meters take up the audio while the window is open: the ticks that read them come from the
// window in a real host, not from anything a test calls. torvex-host plays noise peaking near
// -6 dBFS, so both bars stand most of their height; without ticks they would stay empty.
TEST_F (EditorThroughTheBundle, TheMetersShowTheAudioWhileTheWindowIsOpen)
{
    const auto result = run (100);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    ASSERT_EQ (result.screenshot.getBounds(), juce::Rectangle<int> (560, 655));

    const struct
    {
        const char* name;
        int x;
    } meters[] = { { "IN", 101 }, { "OUT", 459 } };

    for (const auto& meter : meters)
    {
        for (int y : { 300, 380 })
        {
            const auto pixel = result.screenshot.getPixelAt (meter.x, y);
            const auto distance = std::abs (pixel.getRed() - Palette::accent.getRed()) +
                                  std::abs (pixel.getGreen() - Palette::accent.getGreen()) +
                                  std::abs (pixel.getBlue() - Palette::accent.getBlue());
            EXPECT_LT (distance, 12) << meter.name << " meter at y = " << y << ": " << pixel.toDisplayString (false);
        }
    }
}

// A host on a scaled desktop tells the view its scale (VST 3 content scale); the user's size
// multiplies it.
TEST_F (EditorThroughTheBundle, TheHostsContentScaleTimesTheUsersSize)
{
    struct Case
    {
        int userPercent;
        const char* hostScale;
        int width, height;
    };

    const Case cases[] = { { 100, "2", 1120, 1310 }, { 150, "1.5", 1260, 1474 }, { 75, "1.25", 525, 614 } };

    for (const auto& c : cases)
    {
        const auto result = run (c.userPercent, { "--scale", c.hostScale });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The host rounds the view's physical size once more on its side: a pixel or two either way.
        EXPECT_NEAR (result.screenshot.getWidth(), c.width, 2) << c.userPercent << " % at " << c.hostScale;
        EXPECT_NEAR (result.screenshot.getHeight(), c.height, 2) << c.userPercent << " % at " << c.hostScale;
    }
}

} // namespace
} // namespace torvex::testing
