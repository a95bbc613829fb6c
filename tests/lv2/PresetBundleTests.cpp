// The factory presets as the build wrote them, met through the built modules: each .vstpreset
// restores its table entry in the VST 3 module, sounds sensible on a drum loop, differs from the
// others, and carries exactly the state bytes the LV2 preset of the same name carries.

#include "DemoSignal.h"
#include "PresetFile.h"
#include "PresetSettings.h"
#include "Render.h"
#include "presets/Presets.h"

#include "../host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace torvex::host::test
{
namespace
{

juce::File presetFile (const FactoryPreset& preset)
{
    return juce::File (TORVEX_VST3_PRESET_DIR).getChildFile (juce::String (preset.name) + ".vstpreset");
}

juce::File lv2Bundle()
{
    return juce::File (std::filesystem::weakly_canonical (TORVEX_LV2_BUNDLE_PATH).string());
}

std::map<juce::String, float> normalisedValues (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, float> values;

    for (const auto& p : describeParameters (instance))
        values[p.vst3Id] = instance.getParameters()[p.index]->getValue();

    return values;
}

TEST (PresetFiles, EachRestoresExactlyItsTableEntryInTheVst3Module)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (presetFile (preset).existsAsFile());

        LoadedPlugin expected;
        ASSERT_TRUE (loadPlugin (bundleFile(), expected).wasOk());
        juce::StringArray settings;
        for (const auto& setting : presetSettings (preset))
            settings.add (setting);
        ASSERT_TRUE (applySettings (*expected.instance, settings).wasOk());

        // Start the restoring instance away from the defaults, so a preset that left anything out
        // would show.
        LoadedPlugin restored;
        ASSERT_TRUE (loadPlugin (bundleFile(), restored).wasOk());
        ASSERT_TRUE (
            applySettings (*restored.instance, { "mode=Dense", "amountDense=3", "mix=7", "output=-17", "bypass=on" })
                .wasOk());
        const auto result = loadState (*restored.instance, presetFile (preset));
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        EXPECT_EQ (normalisedValues (*restored.instance), normalisedValues (*expected.instance));
    }
}

// JUCE's LV2 client hands the plug-in the decoded text under <URI>:StateString; its VST 3 client
// hands it the component state less the private data it appends. Both must be the same bytes.
TEST (PresetFiles, TheLv2PresetOfTheSameNameCarriesTheSameStateBytes)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock vstPreset;
        ASSERT_TRUE (presetFile (preset).loadFileAsData (vstPreset));
        const auto component = componentStateOf (vstPreset);
        ASSERT_GT (component.getSize(), 0u);

        const auto turtle = lv2Bundle()
                                .getChildFile (juce::String (preset.name).replaceCharacter (' ', '-') + ".ttl")
                                .loadFileAsString();
        ASSERT_TRUE (turtle.contains ("rdfs:label \"" + juce::String (preset.name) + "\""));
        const auto text =
            turtle.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);

        juce::MemoryBlock lv2State;
        ASSERT_TRUE (lv2State.fromBase64Encoding (text));
        ASSERT_LT (lv2State.getSize(), component.getSize());
        EXPECT_EQ (std::memcmp (lv2State.getData(), component.getData(), lv2State.getSize()), 0);

        // What follows in the VST 3 state is JUCE's private data and nothing of the plug-in's:
        // eight zero bytes, no private data (Bypass is the plug-in's own parameter), its size 0
        // and the marker.
        const auto* rest = static_cast<const char*> (component.getData()) + lv2State.getSize();
        const char trailer[] = "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0JUCEPrivateData";
        ASSERT_EQ (component.getSize() - lv2State.getSize(), sizeof (trailer) - 1);
        EXPECT_EQ (std::memcmp (rest, trailer, sizeof (trailer) - 1), 0);
    }
}

// The project's drum-and-bass-like loop at a -6 dBFS peak through every preset.
class PresetSound : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        input = makeDemoSignal (48000.0, 6.0);
        input.applyGain (juce::Decibels::decibelsToGain (-6.0f) / input.getMagnitude (0, input.getNumSamples()));

        for (const auto& preset : factoryPresets)
        {
            LoadedPlugin plugin;
            ASSERT_TRUE (loadPlugin (bundleFile(), plugin).wasOk());
            ASSERT_TRUE (loadState (*plugin.instance, presetFile (preset)).wasOk()) << preset.name;

            RenderOptions options;
            RenderReport report;
            juce::AudioBuffer<float> output;
            ASSERT_TRUE (renderBuffer (*plugin.instance, input, 48000.0, options, output, report).wasOk());
            outputs.push_back (output);
        }
    }

    static void TearDownTestSuite()
    {
        outputs.clear();
        input = {};
    }

    static float rms (const juce::AudioBuffer<float>& audio, int samples)
    {
        double sum = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < samples; ++i)
                sum += static_cast<double> (audio.getSample (ch, i)) * audio.getSample (ch, i);

        return static_cast<float> (std::sqrt (sum / (samples * audio.getNumChannels())));
    }

    static inline juce::AudioBuffer<float> input;
    static inline std::vector<juce::AudioBuffer<float>> outputs;
};

TEST_F (PresetSound, NoPresetClipsTheLoopOrLosesItsLevel)
{
    ASSERT_EQ (outputs.size(), factoryPresets.size());
    const auto inputRmsDb = juce::Decibels::gainToDecibels (rms (input, input.getNumSamples()));

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        SCOPED_TRACE (factoryPresets[i].name);
        const auto peakDb = juce::Decibels::gainToDecibels (outputs[i].getMagnitude (0, outputs[i].getNumSamples()));
        const auto rmsDb = juce::Decibels::gainToDecibels (rms (outputs[i], input.getNumSamples()));

        // Headroom of 0.5 dB for material a little hotter than the loop; and a starting point
        // should not change the level much either way (within 6 dB of the input's loudness).
        EXPECT_LT (peakDb, -0.5f);
        EXPECT_NEAR (rmsDb, inputRmsDb, 6.0f);
    }
}

TEST_F (PresetSound, EveryPresetSoundsClearlyDifferentFromEveryOther)
{
    ASSERT_EQ (outputs.size(), factoryPresets.size());
    const auto samples = input.getNumSamples();

    for (size_t a = 0; a < outputs.size(); ++a)
    {
        for (size_t b = a + 1; b < outputs.size(); ++b)
        {
            juce::AudioBuffer<float> difference (outputs[a]);
            for (int ch = 0; ch < difference.getNumChannels(); ++ch)
                difference.addFrom (ch, 0, outputs[b], ch, 0, samples, -1.0f);

            // The difference no more than 24 dB under the louder of the two (about 6 % of its
            // level): clearly audible when switching between them.
            const auto ratioDb =
                juce::Decibels::gainToDecibels (rms (difference, samples)) -
                juce::Decibels::gainToDecibels (std::max (rms (outputs[a], samples), rms (outputs[b], samples)));
            EXPECT_GT (ratioDb, -24.0f) << factoryPresets[a].name << " against " << factoryPresets[b].name;
        }
    }
}

// torvex-host takes a preset file: render through it equals render with its settings, and
// state load reads it.
TEST (PresetCommands, RenderWithAPresetFileEqualsRenderWithItsSettingsAndStateLoadReadsIt)
{
    const auto folder = juce::File::createTempFile ("torvex-preset-commands");
    ASSERT_TRUE (folder.createDirectory());
    const auto in = folder.getChildFile ("in.wav");
    ASSERT_TRUE (writeWav (in, makeDemoSignal (48000.0, 1.0), 48000.0, SampleFormat::float32).wasOk());

    const auto& preset = factoryPresets[9];
    const auto run = [] (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        juce::StringArray command { TORVEX_HOST_BINARY };
        command.addArray (args);
        EXPECT_TRUE (process.start (command));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return std::make_pair (static_cast<int> (process.getExitCode()), output);
    };

    const auto viaPreset = folder.getChildFile ("preset.wav");
    const auto viaSettings = folder.getChildFile ("settings.wav");
    EXPECT_EQ (run ({ "render",
                      bundleFile().getFullPathName(),
                      in.getFullPathName(),
                      viaPreset.getFullPathName(),
                      "--preset",
                      presetFile (preset).getFullPathName() })
                   .first,
               0);

    juce::StringArray withSettings {
        "render", bundleFile().getFullPathName(), in.getFullPathName(), viaSettings.getFullPathName()
    };
    for (const auto& setting : presetSettings (preset))
        withSettings.addArray ({ "--set", setting });
    EXPECT_EQ (run (withSettings).first, 0);

    juce::MemoryBlock a, b, dry;
    ASSERT_TRUE (viaPreset.loadFileAsData (a) && viaSettings.loadFileAsData (b) && in.loadFileAsData (dry));
    EXPECT_EQ (a, b);
    EXPECT_NE (a, dry);

    // Settings given after a preset adjust it.
    const auto adjusted = folder.getChildFile ("adjusted.wav");
    EXPECT_EQ (run ({ "render",
                      bundleFile().getFullPathName(),
                      in.getFullPathName(),
                      adjusted.getFullPathName(),
                      "--preset",
                      presetFile (preset).getFullPathName(),
                      "--set",
                      "bypass=on" })
                   .first,
               0);
    juce::MemoryBlock c;
    ASSERT_TRUE (adjusted.loadFileAsData (c));
    EXPECT_NE (c, a);

    const auto loaded =
        run ({ "state", "load", bundleFile().getFullPathName(), presetFile (preset).getFullPathName() });
    EXPECT_EQ (loaded.first, 0) << loaded.second;
    EXPECT_TRUE (loaded.second.contains ("Dense")) << loaded.second;

    // A preset that is not there, and --preset where it does not apply.
    EXPECT_EQ (run ({ "render",
                      bundleFile().getFullPathName(),
                      in.getFullPathName(),
                      folder.getChildFile ("x.wav").getFullPathName(),
                      "--preset",
                      folder.getChildFile ("missing.vstpreset").getFullPathName() })
                   .first,
               1);
    EXPECT_EQ (
        run ({ "info", bundleFile().getFullPathName(), "--preset", presetFile (preset).getFullPathName() }).first, 2);

    folder.deleteRecursively();
}

} // namespace
} // namespace torvex::host::test
