#include "EmbeddedEditor.h"

#include "editor/EditorSettings.h"
#include "editor/Palette.h"
#include "support/PrivateXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

// The LV2 module's editor embedded as Linux LV2 hosts embed an X11 UI (suil, a parent window of
// the host's, the UI driven only by the host's idle calls), each case on an X server of its own.
namespace torvex::lv2test
{
namespace
{

constexpr int editorWidth = 560;
constexpr int editorHeight = 655;

// A screen the editor fits at twice its size.
constexpr int screenWidth = 2560;
constexpr int screenHeight = 1600;
// Each case's X server is searched for from here, apart from the other tests' servers.
constexpr int firstDisplayNumber = 600;

// The UI's first picture and a host's change reaching it take a few of its 30 ticks a second.
constexpr int editorUpdateMs = 2000;

std::string parameterUri (const char* symbol)
{
    return std::string (TORVEX_LV2_URI) + ":" + symbol;
}

int runningThreads()
{
    const std::filesystem::directory_iterator tasks ("/proc/self/task");
    return static_cast<int> (std::distance (begin (tasks), end (tasks)));
}

juce::Image toImage (const Screenshot& shot)
{
    juce::Image image (juce::Image::RGB, std::max (1, shot.width), std::max (1, shot.height), false);

    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | shot.at (x, y)));

    return image;
}

// Kept beside the test's executable, where whoever looks into a failure finds what the server showed.
juce::File saveBesideTheTest (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, stream);

    return file;
}

// A lit button's face: the look's "on" colour, which JUCE's button drawing desaturates slightly;
// an unlit face is the dark panel colour.
bool nearAccent (std::uint32_t rgb)
{
    const auto pixel = juce::Colour (0xff000000u | rgb);
    const auto within = [] (juce::uint8 a, juce::uint8 b) { return std::abs (static_cast<int> (a) - b) <= 16; };
    return within (pixel.getRed(), Palette::accent.getRed()) && within (pixel.getGreen(), Palette::accent.getGreen()) &&
           within (pixel.getBlue(), Palette::accent.getBlue());
}

// Which character button is lit: its face in the "on" colour (-1 none, -2 several).
int highlightedCharacter (const Screenshot& buttonRow)
{
    int lit = -1;

    for (int character = 0; character < 4; ++character)
    {
        // The button's face inside its outline, in the row of buttons the editor lays out from (48, 112)
        // 119 pixels apart.
        const auto left = 119 * character + 4;
        int onColour = 0, total = 0;

        for (int y = 4; y < 31; ++y)
        {
            for (int x = left; x < left + 99; ++x)
            {
                onColour += nearAccent (buttonRow.at (x, y)) ? 1 : 0;
                ++total;
            }
        }

        // The label's letters cover part of a lit face.
        if (onColour * 2 > total)
            lit = lit == -1 ? character : -2;
    }

    return lit;
}

class Lv2EditorInSuil : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xServer.running()) << "cannot start Xvfb: it is one of the project's dependencies";
        ASSERT_TRUE (display.isOpen()) << "cannot open the private X display " << xServer.name();

        // The user's size for the editor (100 % unless chosen) comes from a folder of the test's own.
        ASSERT_TRUE (configHome.createDirectory());
        setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

        threadsBefore = runningThreads();
        windowsBefore = display.topLevelWindows();

        world = std::make_unique<World> (std::filesystem::weakly_canonical (TORVEX_LV2_BUNDLE_PATH).string());
        const auto* plugin = world->findPlugin (TORVEX_LV2_URI);
        ASSERT_NE (plugin, nullptr) << "the bundle holds no " << TORVEX_LV2_URI;
        instance = std::make_unique<Instance> (*world, plugin, 48000.0, 512);
        ASSERT_TRUE (instance->isValid()) << instance->error();
    }

    void TearDown() override
    {
        instance.reset();
        world.reset();
        configHome.deleteRecursively();
    }

    std::unique_ptr<EmbeddedEditor> open (float hostScale = 1.0f)
    {
        auto editor = std::make_unique<EmbeddedEditor> (display, *world, *instance, hostScale);
        EXPECT_TRUE (editor->isOpen()) << editor->error();
        return editor;
    }

    testing::PrivateXServer xServer { firstDisplayNumber, screenWidth, screenHeight };
    HostDisplay display;
    juce::File configHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("torvex-lv2-editor-config-" + juce::Uuid().toString());
    int threadsBefore = 0;
    int windowsBefore = 0;
    std::unique_ptr<World> world;
    std::unique_ptr<Instance> instance;
};

// Audacity instantiates with its own block-length options (8-byte lengths, no nominal length, a
// maximum of 1,048,576 frames) at 44.1 kHz: its instance shows the editor as any other does.
TEST_F (Lv2EditorInSuil, OpensAndPaintsForAnInstanceMadeWithAudacitysOptions)
{
    instance = std::make_unique<Instance> (
        *world, world->findPlugin (TORVEX_LV2_URI), 44100.0, 1 << 20, HostProfile { 8, false });
    ASSERT_TRUE (instance->isValid()) << instance->error();

    auto editor = open();
    ASSERT_TRUE (editor->isOpen());
    const auto painted = [&]
    {
        const auto corner = editor->grab (editorWidth - 1, editorHeight - 1, 1, 1);
        return corner.width == 1 && corner.at (0, 0) == (Palette::background.getARGB() & 0xffffffu);
    };
    EXPECT_TRUE (editor->idleUntil (painted, editorUpdateMs)) << "the editor never painted its window";
    EXPECT_EQ (editor->requestedWidth(), editorWidth);
    EXPECT_EQ (editor->requestedHeight(), editorHeight);
}

// The editor fills the host's window with what it draws, as the VST 3 module's editor draws the same
// settings in torvex-host: the window painted while the host only calls idle, not left black.
TEST_F (Lv2EditorInSuil, PaintsWhatTheVst3EditorPaintsForTheSameSettings)
{
    struct Setting
    {
        const char* id;
        float lv2Value;
        const char* vst3Text;
    };
    const Setting settings[] { { "mode", 2.0f, "Air" },
                               { "amountAir", 70.0f, "70" },
                               { "mix", 80.0f, "80" },
                               { "output", -3.0f, "-3" },
                               { "oversampling", 2.0f, "8x" } };

    auto editor = open();
    ASSERT_TRUE (editor->isOpen());

    for (const auto& setting : settings)
        editor->setParameter (parameterUri (setting.id), setting.lv2Value);

    // Painted once the editor's own background covers the host's window at its far corner.
    const auto painted = [&]
    {
        const auto corner = editor->grab (editorWidth - 1, editorHeight - 1, 1, 1);
        return corner.width == 1 && corner.at (0, 0) == (Palette::background.getARGB() & 0xffffffu);
    };
    ASSERT_TRUE (editor->idleUntil (painted, editorUpdateMs)) << "the editor never painted its window";
    editor->idleFor (300); // a few more ticks, so the settings' changes have all been drawn

    EXPECT_EQ (editor->requestedWidth(), editorWidth);
    EXPECT_EQ (editor->requestedHeight(), editorHeight);
    const auto children = editor->childWindows();
    ASSERT_EQ (children.size(), 1u) << "the UI's window inside the host's";
    EXPECT_TRUE (children[0].mapped);
    EXPECT_EQ (children[0].width, editorWidth);
    EXPECT_EQ (children[0].height, editorHeight);

    const auto lv2 = toImage (editor->grab (0, 0, editorWidth, editorHeight));
    const auto lv2File = saveBesideTheTest (lv2, "lv2-editor.png");

    // The VST 3 editor through torvex-host, on the same display and with the same user size.
    const auto vst3File = lv2File.getSiblingFile ("vst3-editor.png");
    vst3File.deleteFile();
    juce::StringArray command {
        TORVEX_HOST_BINARY,         "editor",    std::filesystem::weakly_canonical (TORVEX_BUNDLE_PATH).string(),
        vst3File.getFullPathName(), "--seconds", "0.5"
    };

    for (const auto& setting : settings)
        command.addArray ({ "--set", juce::String (setting.id) + "=" + setting.vst3Text });

    juce::ChildProcess host;
    ASSERT_TRUE (host.start (command));
    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (60000));
    ASSERT_EQ (host.getExitCode(), 0u) << output;
    const auto vst3 = juce::ImageFileFormat::loadFrom (vst3File);
    ASSERT_EQ (vst3.getWidth(), editorWidth) << output;
    ASSERT_EQ (vst3.getHeight(), editorHeight) << output;

    // torvex-host plays noise through its instance, this host silence: the meters, their readings
    // and the gain-reduction reading differ, and are left out.
    const juce::Rectangle<int> moving[] { { 60, 240, 84, 212 }, { 418, 240, 84, 212 }, { 186, 620, 118, 26 } };
    int compared = 0, differing = 0;

    for (int y = 0; y < editorHeight; ++y)
    {
        for (int x = 0; x < editorWidth; ++x)
        {
            if (std::any_of (
                    std::begin (moving), std::end (moving), [x, y] (auto area) { return area.contains (x, y); }))
                continue;

            ++compared;
            differing += lv2.getPixelAt (x, y) != vst3.getPixelAt (x, y) ? 1 : 0;
        }
    }

    // The same code draws both with JUCE's software renderer at the same size: pixel for pixel alike.
    EXPECT_EQ (differing, 0) << "of " << compared << " pixels; see " << lv2File.getFullPathName() << " and "
                             << vst3File.getFullPathName();
}

// A host's automation (patch:Set to the plug-in) shows in the open editor with only idle calls:
// the character buttons' highlight follows each change.
TEST_F (Lv2EditorInSuil, ShowsEachCharacterTheHostSets)
{
    auto editor = open();
    ASSERT_TRUE (editor->isOpen());

    const auto buttonRow = [&] { return editor->grab (48, 112, 464, 35); };
    int shown = -1;
    ASSERT_TRUE (editor->idleUntil ([&] { return (shown = highlightedCharacter (buttonRow())) == 0; }, editorUpdateMs))
        << "a new instance shows Warm; lit: " << shown;

    for (const auto character : { 1, 3, 2, 0 })
    {
        editor->setParameter (parameterUri ("mode"), static_cast<float> (character));
        const auto followed = editor->idleUntil (
            [&] { return (shown = highlightedCharacter (buttonRow())) == character; }, editorUpdateMs);
        EXPECT_TRUE (followed) << "set " << character << ", lit " << shown;
    }
}

// The editor asks for its layout at the host's scale (ui:scaleFactor) times the size the user chose,
// and paints all of it: when opened at a scale, and when an open editor is told a new one.
TEST_F (Lv2EditorInSuil, AsksForItsSizeAtTheHostsScaleTimesTheUsersAndPaintsAllOfIt)
{
    struct ScaleCase
    {
        int userPercent;
        float openedAt, thenAt;
        int width, height; // the scaled layout's bounds at thenAt, rounded up
    };

    for (const auto& scaleCase : { ScaleCase { 100, 1.5f, 1.5f, 840, 983 },
                                   ScaleCase { 125, 1.5f, 1.5f, 1050, 1229 },
                                   ScaleCase { 100, 1.0f, 2.0f, 1120, 1310 },
                                   ScaleCase { 150, 2.0f, 1.0f, 840, 983 } })
    {
        const auto where = "user " + std::to_string (scaleCase.userPercent) + " %, host " +
                           std::to_string (scaleCase.openedAt) + " then " + std::to_string (scaleCase.thenAt);
        ASSERT_TRUE (EditorSettings().setSizePercent (scaleCase.userPercent)) << where;

        auto editor = open (scaleCase.openedAt);
        ASSERT_TRUE (editor->isOpen());
        editor->idleFor (100);

        if (scaleCase.thenAt != scaleCase.openedAt)
        {
            ASSERT_TRUE (editor->setHostScale (scaleCase.thenAt)) << "the UI offers no options interface";
        }

        const auto painted = [&]
        {
            const auto corner = editor->grab (scaleCase.width - 1, scaleCase.height - 1, 1, 1);
            return editor->requestedWidth() == scaleCase.width && editor->requestedHeight() == scaleCase.height &&
                   corner.width == 1 && corner.at (0, 0) == (Palette::background.getARGB() & 0xffffffu);
        };

        EXPECT_TRUE (editor->idleUntil (painted, editorUpdateMs))
            << where << ": asked for " << editor->requestedWidth() << " x " << editor->requestedHeight();
    }
}

// Closing the UI (suil_instance_free) takes its window out of the host's, and then freeing the
// instance leaves nothing behind: no window on the screen, no thread in the process. Twice opened
// and closed on one instance, as a user does: the second time leaves no more than the first.
TEST_F (Lv2EditorInSuil, ClosesLeavingNoWindowOrThread)
{
    int windowsAfterFirstClose = -1, threadsAfterFirstClose = -1;

    for (int round = 0; round < 2; ++round)
    {
        auto editor = open();
        ASSERT_TRUE (editor->isOpen());
        EXPECT_TRUE (editor->idleUntil (
            [&]
            {
                const auto children = editor->childWindows();
                return children.size() == 1 && children[0].mapped;
            },
            editorUpdateMs))
            << "the UI's window never showed in the host's";

        editor->close();
        EXPECT_TRUE (editor->childWindows().empty()) << "the closed UI's window is still in the host's";

        // The plug-in's JUCE may keep a hidden window and its timer thread while the instance lives.
        if (round == 0)
        {
            windowsAfterFirstClose = display.topLevelWindows();
            threadsAfterFirstClose = runningThreads();
        }
        else
        {
            EXPECT_EQ (display.topLevelWindows(), windowsAfterFirstClose) << "windows after the second close";
            EXPECT_EQ (runningThreads(), threadsAfterFirstClose) << "threads after the second close";
        }
    }

    instance.reset();
    EXPECT_EQ (display.topLevelWindows(), windowsBefore) << "windows left once the instance is freed";
    EXPECT_EQ (runningThreads(), threadsBefore) << "threads left once the instance is freed";
}

} // namespace
} // namespace torvex::lv2test
