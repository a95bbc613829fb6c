// A preset the user saved with the editor's "Save as..." opened as hosts open it: in a new instance
// of the VST 3 module (torvex-host, through JUCE's hosting of the built bundle) and in the LV2 module
// through lilv, whose state JUCE's LV2 client keeps as the plug-in's state bytes in base64 under
// <URI>:StateString. Both formats' editors load a user preset through the same preset bar and
// state reader, so what differs between them is the host's way in, tested here.

#include "Lv2TestHost.h"
#include "dsp/SignalPath.h"
#include "editor/PresetBar.h"
#include "presets/VstPresetFormat.h"
#include "support/BundleRender.h"
#include "support/ParameterHelpers.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace torvex::testing
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512; // torvex-host render's

// Both modules run the plug-in's code on the same input, blocks and settings; a setting applied
// differently would be far above this (1e-6 of full scale, -120 dBFS).
constexpr float renderTolerance = 1.0e-6f;

const std::string pluginUri = TORVEX_LV2_URI;

// The LV2 module offline (lv2:freeWheeling, as torvex-host renders the VST 3 one), in torvex-host's
// blocks: the input and then silence until the output, less the first latency samples, is length long.
juce::AudioBuffer<float>
renderLv2 (lv2test::Instance& lv2, const juce::AudioBuffer<float>& input, int length, int latency)
{
    const auto total = length + latency;
    juce::AudioBuffer<float> in (2, total), out (2, total);
    in.clear();
    for (int ch = 0; ch < 2; ++ch)
        in.copyFrom (ch, 0, input, ch, 0, std::min (input.getNumSamples(), total));

    lv2.setFreeWheeling (true);

    for (int start = 0; start < total; start += blockSize)
    {
        const float* inputs[] { in.getReadPointer (0, start), in.getReadPointer (1, start) };
        float* outputs[] { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        lv2.run (inputs, outputs, std::min (blockSize, total - start));
    }

    return out;
}

class UserPresetInBothFormats : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // A random name: other runs of the suite on this machine share the temporary folder, and two
    // that take the same next free name race to create it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-user-preset-" + juce::Uuid().toString());
};

TEST_F (UserPresetInBothFormats, ASavedPresetSoundsTheSameInANewVst3InstanceAndInTheLv2Module)
{
    // Saved by the preset bar from a factory preset the user then changed, far from the defaults.
    TorvexProcessor editing;
    PresetBar bar (editing, folder);
    const auto factory = std::find_if (factoryPresets.begin(),
                                       factoryPresets.end(),
                                       [] (const FactoryPreset& p) { return juce::String (p.name) == "Punch Bass"; });
    ASSERT_NE (factory, factoryPresets.end());
    editing.presets.loadPreset (factory->name, editing.valuesOf (*factory));
    for (const auto* setting : { "amountPunch=85", "mix=70", "output=-2.5", "oversampling=16x" })
        applySetting (editing, setting);
    ASSERT_NE (editing.currentValues(), editing.defaultValues());
    ASSERT_TRUE (bar.saveAs ("Bass Smack").wasOk());
    const auto saved = editing.currentValues();
    const auto presetFile = folder.getChildFile ("Bass Smack.vstpreset");

    const auto input = folder.getChildFile ("in.wav");
    ASSERT_EQ (writeDemoInput (input, 0.5).exitCode, 0);
    const auto vst3File = folder.getChildFile ("vst3.wav");
    const auto defaultsFile = folder.getChildFile ("defaults.wav");
    const auto vst3Run = renderThroughTheBundle (input, vst3File, { "--preset", presetFile.getFullPathName() });
    ASSERT_EQ (vst3Run.exitCode, 0) << vst3Run.output;
    ASSERT_EQ (renderThroughTheBundle (input, defaultsFile).exitCode, 0);
    const auto vst3 = readWav (vst3File);
    const auto defaults = readWav (defaultsFile);
    const auto inputAudio = readWav (input);
    ASSERT_EQ (vst3.getNumChannels(), 2);
    ASSERT_EQ (vst3.getNumSamples(), defaults.getNumSamples());

    // The preset's component state through the LV2 state interface, as a host restores a session.
    juce::MemoryBlock presetBytes, component;
    ASSERT_TRUE (presetFile.loadFileAsData (presetBytes));
    ASSERT_TRUE (readComponentState (presetBytes, component).wasOk());

    lv2test::World world (std::filesystem::weakly_canonical (TORVEX_LV2_BUNDLE_PATH).string());
    const auto* plugin = world.findPlugin (pluginUri);
    ASSERT_NE (plugin, nullptr);
    lv2test::Instance lv2 (world, plugin, sampleRate, blockSize);
    ASSERT_TRUE (lv2.isValid()) << lv2.error();
    ASSERT_TRUE (lv2.restoreStateString (pluginUri + ":StateString", component.toBase64Encoding().toStdString()))
        << lv2.savedState();

    const auto latency = static_cast<int> (vst3Run.report["latencySamples"]);
    const auto lv2Output = renderLv2 (lv2, inputAudio, vst3.getNumSamples(), latency);
    EXPECT_EQ (lv2.latency(), static_cast<float> (latency));

    // Restored after instantiation, as every LV2 host restores a state, and heard from the first
    // frame, as torvex-host, which prepares the module once the preset is loaded, renders it.
    const auto compared = vst3.getNumSamples();
    const auto difference = maxDifference (lv2Output, latency, vst3, 0, compared);
    const auto fromDefaults = maxDifference (defaults, 0, vst3, 0, compared);
    EXPECT_LE (difference, renderTolerance);
    EXPECT_GT (fromDefaults, 0.1f) << "the preset must sound clearly unlike the defaults";

    // The LV2 module keeps the preset's values: its own state, read back by the plug-in's reader.
    juce::MemoryBlock lv2State;
    ASSERT_TRUE (lv2State.fromBase64Encoding (lv2.savedStateString (pluginUri + ":StateString")));
    const auto restored = editing.valuesInState (lv2State.getData(), static_cast<int> (lv2State.getSize()));
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (*restored, saved);
}

} // namespace
} // namespace torvex::testing
