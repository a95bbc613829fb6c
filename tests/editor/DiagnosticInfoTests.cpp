#include "EditorTestSupport.h"

#include "dsp/SimdKernels.h"
#include "editor/DiagnosticInfo.h"
#include "presets/VstPresetFormat.h"

#include <filesystem>

namespace torvex::testing
{
namespace
{

juce::File builtBundle()
{
    return juce::File (std::filesystem::weakly_canonical (TORVEX_BUNDLE_PATH).string());
}

// The settings line as a user pastes it: torvex-host saves a state with it through the built
// bundle, and that state restores the same values in another instance.
TEST (DiagnosticInfo, SettingsLineGivesTorvexHostTheSameSettings)
{
    const ParameterValues cases[] = {
        valuesInHostOrder ({ 50.0f, 0.0f, 2.0f, 0.0f, 50.0f, 50.0f, 50.0f, 50.0f, 1.0f }), // a new instance
        valuesInHostOrder ({ 61.2f, 1.0f, -7.5f, 1.0f, 12.3f, 88.8f, 3.4f, 71.1f, 3.0f }), // Punch, bypassed, 16x
        valuesInHostOrder ({ 0.0f, 3.0f, -24.0f, 0.0f, 100.0f, 0.0f, 100.0f, 0.0f, 0.0f }), // range ends, Dense, Off
        valuesInHostOrder ({ 33.33333f, 2.0f, 0.01f, 0.0f, 66.66667f, 0.125f, 99.99f, 12.5f, 2.0f }), // off any grid
    };
    const auto folder = juce::File::createTempFile ("torvex-diagnostic");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& values : cases)
    {
        TorvexProcessor processor;
        setParameters (processor, values);
        const auto line = settingsAsHostOptions (processor);
        SCOPED_TRACE (line.toStdString());

        const auto saved = folder.getChildFile ("state.vstpreset");
        juce::StringArray command {
            TORVEX_HOST_BINARY, "state", "save", builtBundle().getFullPathName(), saved.getFullPathName()
        };
        command.addTokens (line, " ", "");
        juce::ChildProcess host;
        ASSERT_TRUE (host.start (command));
        const auto output = host.readAllProcessOutput();
        ASSERT_EQ (host.getExitCode(), 0u) << output;

        juce::MemoryBlock preset, component;
        ASSERT_TRUE (saved.loadFileAsData (preset));
        ASSERT_TRUE (readComponentState (preset, component).wasOk());
        TorvexProcessor restored;
        restored.setStateInformation (component.getData(), static_cast<int> (component.getSize()));

        // What the host's normalised values carry back: float rounding, nothing more.
        const auto got = restored.currentValues();
        const auto expected = processor.currentValues();

        for (const auto& spec : parameterTable)
        {
            const auto want = expected[spec.parameter];
            EXPECT_NEAR (got[spec.parameter], want, 2.0e-5f * std::max (1.0f, std::abs (want))) << spec.id;
        }
    }

    folder.deleteRecursively();
}

TEST (DiagnosticInfo, NamesVersionFormatHostSystemRateBlockKernelsLatencyAndSettings)
{
    TorvexProcessor processor;
    processor.setPlayConfigDetails (2, 2, 44100.0, 256);
    processor.prepareToPlay (44100.0, 256);
    pumpMessagesFor (20);
    const auto lines = juce::StringArray::fromLines (diagnosticInfo (processor).trimEnd());

    ASSERT_EQ (lines.size(), 7) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], juce::String ("Brannoway Torvex ") + JucePlugin_VersionString + ", not a plug-in format");
    EXPECT_TRUE (lines[1].startsWith ("Host: ")) << lines[1];
    EXPECT_EQ (lines[2], "Operating system: " + juce::SystemStats::getOperatingSystemName() + " (64-bit)");
    EXPECT_EQ (lines[3], "Sample rate: 44100 Hz, block size 256 samples");
    EXPECT_EQ (lines[4], juce::String ("Kernels: ") + instructionSetName (bestInstructionSet()));
    EXPECT_EQ (lines[5], "Latency: " + juce::String (processor.getLatencySamples()) + " samples");
    EXPECT_EQ (lines[6], "Settings: " + settingsAsHostOptions (processor));
    EXPECT_GT (processor.getLatencySamples(), 0);
}

// The guide each built bundle carries, found from its module as the editor finds it, with every
// picture it shows beside it, so it reads offline.
TEST (DiagnosticInfo, EachBundleCarriesTheGuideWithItsPictures)
{
    const auto vst3Module = builtBundle().getChildFile ("Contents/x86_64-linux/Brannoway Torvex.so");
    const auto lv2Module = builtBundle().getSiblingFile ("../LV2/Brannoway Torvex.lv2/libBrannoway Torvex.so");

    for (const auto& module : { vst3Module, lv2Module })
    {
        SCOPED_TRACE (module.getFullPathName().toStdString());
        ASSERT_TRUE (module.existsAsFile());
        const auto guide = installedGuide (module);
        ASSERT_TRUE (guide.existsAsFile());
        const auto html = guide.loadFileAsString();
        EXPECT_TRUE (html.contains ("<h2 id=\"the-preset-bar-and-ab\">")) << "the guide's sections and anchors";

        int pictures = 0;

        for (auto rest = html.fromFirstOccurrenceOf ("<img", false, false); rest.isNotEmpty();
             rest = rest.fromFirstOccurrenceOf ("<img", false, false))
        {
            const auto source =
                rest.fromFirstOccurrenceOf ("src=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            EXPECT_TRUE (guide.getSiblingFile (source).existsAsFile()) << source;
            ++pictures;
        }

        EXPECT_GE (pictures, 8);
    }

    // A module without a guide beside it (a build tree's test program) offers none.
    EXPECT_FALSE (installedGuide (juce::File::getSpecialLocation (juce::File::currentExecutableFile)).existsAsFile());
}

} // namespace
} // namespace torvex::testing
