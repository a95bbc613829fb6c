// The LV2 module as Linux LV2 hosts meet it, through lilv: every parameter its Turtle publishes,
// set as a host sets it (patch:Set in the parameter's own units, a choice by its scale point's
// value), reads back through the plug-in's state and sounds as the VST 3 module with the same
// setting; automation lands where the VST 3 module's does; and the host's bypass (lv2:enabled).
// Both modules are compared block for block at the same block size, each applying a block's
// changes before processing it (JUCE's LV2 client applies every patch:Set of a block first, its
// VST 3 client the last value of each parameter's queue).

#include "DemoSignal.h"
#include "Lv2TestHost.h"
#include "PresetFile.h"

#include "../host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace torvex::host::test
{
namespace
{

using namespace torvex::lv2test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int renderBlocks = 24; // 0.256 s at 48 kHz: room for a schedule of changes and the 20 ms bypass ramps

// Both modules run the plug-in's code on the same input, blocks and settings; any difference would
// be a setting applied elsewhere or differently, far above this (1e-6 of full scale, -120 dBFS).
constexpr float renderTolerance = 1.0e-6f;

const std::string pluginUri = TORVEX_LV2_URI;

std::string lv2BundlePath()
{
    return std::filesystem::weakly_canonical (TORVEX_LV2_BUNDLE_PATH).string();
}

World& world()
{
    static World shared (lv2BundlePath());
    return shared;
}

const LilvPlugin* plugin()
{
    return world().findPlugin (pluginUri);
}

const std::vector<Parameter>& turtleParameters()
{
    static const auto parameters = world().writableParameters (plugin());
    return parameters;
}

const Parameter& turtleParameter (const std::string& symbol)
{
    const auto& all = turtleParameters();
    const auto found = std::find_if (all.begin(), all.end(), [&] (const Parameter& p) { return p.symbol == symbol; });

    if (found == all.end())
        throw std::runtime_error ("the Turtle has no parameter " + symbol);

    return *found;
}

// A parameter change as a host's automation gives it: a choice by its label, any other value as a
// number in the parameter's own units.
struct Change
{
    int frame;
    std::string symbol;
    juce::String value;

    float lv2Value() const
    {
        const auto& parameter = turtleParameter (symbol);

        for (const auto& point : parameter.scalePoints)
            if (point.label == value.toStdString())
                return point.value;

        if (! parameter.scalePoints.empty())
            throw std::runtime_error (symbol + " has no scale point " + value.toStdString());

        return value.getFloatValue();
    }

    juce::String vst3Setting() const { return juce::String (symbol) + "=" + value; }
};

struct Playback
{
    std::vector<Change> changes;
    int hostBypassFromBlock = 0; // blocks [from, until) run with the host's bypass on
    int hostBypassUntilBlock = 0;
    bool offline = false; // lv2:freeWheeling, and the VST 3 module's non-realtime flag

    bool hostBypassed (int block) const { return block >= hostBypassFromBlock && block < hostBypassUntilBlock; }
};

juce::AudioBuffer<float> makeInput()
{
    auto input = makeDemoSignal (sampleRate, 0.3);
    input.setSize (2, renderBlocks * blockSize, true);
    return input;
}

template <typename Apply>
void forEachChangeIn (const Playback& playback, int start, Apply&& apply)
{
    for (const auto& change : playback.changes)
        if (change.frame >= start && change.frame < start + blockSize)
            apply (change);
}

juce::AudioBuffer<float> renderLv2 (Instance& lv2, const juce::AudioBuffer<float>& input, const Playback& playback)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    lv2.setFreeWheeling (playback.offline);

    for (int block = 0; block < renderBlocks; ++block)
    {
        const auto start = block * blockSize;
        std::vector<PatchSet> events;
        forEachChangeIn (playback,
                         start,
                         [&] (const Change& c) {
                             events.push_back ({ static_cast<std::uint32_t> (c.frame - start),
                                                 turtleParameter (c.symbol).uri,
                                                 c.lv2Value() });
                         });

        const float* in[] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* out[] { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        lv2.setEnabled (! playback.hostBypassed (block));
        lv2.run (in, out, blockSize, events);
    }

    return output;
}

juce::AudioBuffer<float>
renderVst3 (juce::AudioPluginInstance& vst3, const juce::AudioBuffer<float>& input, const Playback& playback)
{
    vst3.setNonRealtime (playback.offline);
    prepareInstance (vst3, sampleRate, blockSize);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int block = 0; block < renderBlocks; ++block)
    {
        const auto start = block * blockSize;
        juce::StringArray settings;
        forEachChangeIn (playback, start, [&] (const Change& c) { settings.add (c.vst3Setting()); });
        const auto applied = applySettings (vst3, settings);
        EXPECT_TRUE (applied.wasOk()) << applied.getErrorMessage();

        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, blockSize);

        if (playback.hostBypassed (block))
            vst3.processBlockBypassed (view, midi);
        else
            vst3.processBlock (view, midi);
    }

    return output;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

std::unique_ptr<Instance> makeLv2Instance()
{
    auto lv2 = std::make_unique<Instance> (world(), plugin(), sampleRate, blockSize);
    EXPECT_TRUE (lv2->isValid()) << lv2->error();
    return lv2;
}

std::unique_ptr<juce::AudioPluginInstance> makeVst3Instance()
{
    LoadedPlugin loaded;
    const auto result = loadPlugin (bundleFile(), loaded, sampleRate, blockSize);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return std::move (loaded.instance);
}

// The plug-in's state as JUCE's LV2 client stores it: its own bytes, as base64 text.
juce::MemoryBlock lv2PluginState (Instance& lv2)
{
    juce::MemoryBlock state;
    EXPECT_TRUE (state.fromBase64Encoding (lv2.savedStateString (pluginUri + ":StateString")));
    EXPECT_GT (state.getSize(), 0u) << lv2.savedState();
    return state;
}

// Temporary .vstpreset files for the VST 3 module's state.
class PresetFolder
{
public:
    PresetFolder() { folder.createDirectory(); }
    ~PresetFolder() { folder.deleteRecursively(); }

    juce::MemoryBlock save (juce::AudioPluginInstance& vst3)
    {
        const auto file = folder.getChildFile ("saved.vstpreset");
        juce::MemoryBlock data;
        EXPECT_TRUE (saveState (vst3, file).wasOk());
        EXPECT_TRUE (file.loadFileAsData (data));
        return data;
    }

    // The LV2 module's state restored into the VST 3 module, through the plug-in's own reader.
    void restore (juce::AudioPluginInstance& vst3, const juce::MemoryBlock& pluginState)
    {
        const auto file = folder.getChildFile ("restored.vstpreset");
        const auto preset = presetWithComponentState (save (vst3), pluginState);
        ASSERT_TRUE (file.replaceWithData (preset.getData(), preset.getSize()));
        const auto result = loadState (vst3, file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

private:
    juce::File folder = juce::File::createTempFile ("torvex-lv2-parameters");
};

// State bytes as text, so that a difference shows as the state's XML.
std::string bytesOf (const juce::MemoryBlock& state)
{
    return { static_cast<const char*> (state.getData()), state.getSize() };
}

// The VST 3 component state less what JUCE's VST 3 client appends (eight zero bytes, no private
// data, its size 0 and "JUCEPrivateData"): the bytes the LV2 client stores for the same setting.
juce::MemoryBlock vst3PluginState (const juce::MemoryBlock& preset)
{
    const auto component = componentStateOf (preset);
    const auto trailerBytes = static_cast<size_t> (16 + juce::String ("JUCEPrivateData").length());
    EXPECT_GT (component.getSize(), trailerBytes);
    return { component.getData(), component.getSize() - trailerBytes };
}

TEST (Lv2Host, InstantiatesWithTheRequiredFeaturesAndReportsTheVst3ModulesLatency)
{
    ASSERT_NE (plugin(), nullptr) << "no " << pluginUri << " in " << lv2BundlePath();
    EXPECT_TRUE (lilv_plugin_verify (plugin()));

    // The host's own control ports, found as hosts find them: by their designation.
    const auto portWithRole = [] (const char* direction, const char* role)
    {
        auto* directionNode = lilv_new_uri (world().get(), direction);
        auto* roleNode = lilv_new_uri (world().get(), role);
        const auto* port = lilv_plugin_get_port_by_designation (plugin(), directionNode, roleNode);
        lilv_node_free (directionNode);
        lilv_node_free (roleNode);
        return port;
    };
    EXPECT_NE (portWithRole (LV2_CORE__InputPort, LV2_CORE_PREFIX "enabled"), nullptr);
    EXPECT_NE (portWithRole (LV2_CORE__InputPort, LV2_CORE__freeWheeling), nullptr);
    EXPECT_NE (portWithRole (LV2_CORE__OutputPort, LV2_CORE__latency), nullptr);

    auto required = world().requiredFeatures (plugin());
    std::sort (required.begin(), required.end());
    EXPECT_EQ (required,
               (std::vector<std::string> { LV2_BUF_SIZE__boundedBlockLength, LV2_OPTIONS__options, LV2_URID__map }));

    auto lv2 = makeLv2Instance();
    ASSERT_TRUE (lv2->isValid());
    EXPECT_EQ (lv2->numAudioInputs(), 2);
    EXPECT_EQ (lv2->numAudioOutputs(), 2);

    const auto input = makeInput();
    renderLv2 (*lv2, input, {});

    auto vst3 = makeVst3Instance();
    ASSERT_NE (vst3, nullptr);
    const auto vst3Latency = prepareInstance (*vst3, sampleRate, blockSize);
    EXPECT_GT (vst3Latency, 0);
    EXPECT_EQ (lv2->latency(), static_cast<float> (vst3Latency));
}

// Every lv2:Parameter the plug-in lists as writable is one of the VST 3 module's parameters, under
// its id and name; a discrete one offers exactly that parameter's choices, in its order, from its
// minimum to its maximum.
TEST (Lv2Parameters, TheTurtleDescribesTheVst3ModulesParameters)
{
    auto vst3 = makeVst3Instance();
    ASSERT_NE (vst3, nullptr);
    ASSERT_EQ (turtleParameters().size(), static_cast<size_t> (vst3->getParameters().size()));

    for (const auto& parameter : turtleParameters())
    {
        SCOPED_TRACE (parameter.symbol);
        auto* hosted = findParameter (*vst3, parameter.symbol);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (64).toStdString(), parameter.label);
        EXPECT_EQ (hosted->isDiscrete(), ! parameter.scalePoints.empty());
        EXPECT_LT (parameter.minimum, parameter.maximum);
        EXPECT_GE (parameter.defaultValue, parameter.minimum);
        EXPECT_LE (parameter.defaultValue, parameter.maximum);

        if (parameter.scalePoints.empty())
            continue;

        const auto steps = hosted->getNumSteps();
        ASSERT_EQ (parameter.scalePoints.size(), static_cast<size_t> (steps));

        for (int i = 0; i < steps; ++i)
            EXPECT_EQ (parameter.scalePoints[static_cast<size_t> (i)].label,
                       hosted->getText (static_cast<float> (i) / static_cast<float> (steps - 1), 64).toStdString());

        EXPECT_EQ (parameter.scalePoints.front().value, parameter.minimum);
        EXPECT_EQ (parameter.scalePoints.back().value, parameter.maximum);
    }
}

// One setting a host can make: a range end or the default of a continuous parameter, each scale
// point of a discrete one, and the default of every parameter (which must be the plug-in's own).
struct RoundTripCase
{
    std::string what;
    Change change;
    bool isDefault;
};

std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases;

    for (const auto& p : turtleParameters())
    {
        if (p.scalePoints.empty())
        {
            cases.push_back ({ "minimum", { 0, p.symbol, juce::String (p.minimum) }, false });
            cases.push_back ({ "maximum", { 0, p.symbol, juce::String (p.maximum) }, false });
        }

        for (const auto& point : p.scalePoints)
            cases.push_back ({ "scale point", { 0, p.symbol, point.label }, false });

        // A discrete parameter's default is one of its scale points, set by its label.
        juce::String defaultValue (p.defaultValue);
        for (const auto& point : p.scalePoints)
            defaultValue = point.value == p.defaultValue ? juce::String (point.label) : defaultValue;

        cases.push_back ({ "default", { 0, p.symbol, defaultValue }, true });
    }

    return cases;
}

TEST (Lv2Parameters, EveryRangeEndScalePointAndDefaultRoundTripsAndSoundsAsInTheVst3Module)
{
    const auto input = makeInput();
    auto reader = makeVst3Instance();
    ASSERT_NE (reader, nullptr);
    PresetFolder presets;
    ASSERT_EQ (turtleParameters().size(), static_cast<size_t> (reader->getParameters().size()));

    std::printf (
        "%-14s %-12s %-10s %-12s %-14s %s\n", "parameter", "case", "sent", "expected", "read back", "max diff");

    for (const auto& c : roundTripCases())
    {
        const auto& change = c.change;
        SCOPED_TRACE (change.symbol + " " + c.what + " " + change.value.toStdString());
        const Playback playback { { change } };

        auto lv2 = makeLv2Instance();
        ASSERT_TRUE (lv2->isValid());
        const auto lv2Output = renderLv2 (*lv2, input, playback);
        const auto lv2State = lv2PluginState (*lv2);

        // The default needs no setting in the VST 3 module: a new instance is at its defaults.
        auto vst3 = makeVst3Instance();
        ASSERT_NE (vst3, nullptr);
        const auto vst3Output = renderVst3 (*vst3, input, c.isDefault ? Playback {} : playback);
        const auto expected = findParameter (*vst3, change.symbol)->getCurrentValueAsText();

        presets.restore (*reader, lv2State);
        const auto readBack = findParameter (*reader, change.symbol)->getCurrentValueAsText();
        const auto difference = largestDifference (lv2Output, vst3Output);

        std::printf ("%-14s %-12s %-10s %-12s %-14s %.3g\n",
                     change.symbol.c_str(),
                     c.what.c_str(),
                     juce::String (change.lv2Value()).toRawUTF8(),
                     expected.toRawUTF8(),
                     readBack.toRawUTF8(),
                     static_cast<double> (difference));

        EXPECT_EQ (readBack, expected);
        EXPECT_EQ (bytesOf (lv2State), bytesOf (vst3PluginState (presets.save (*vst3))));
        EXPECT_LE (difference, renderTolerance);
    }
}

// Automation during playback, through both modules: several changes in one block (the last one
// counts in both), character and oversampling changes by their scale points, the plug-in's own
// Bypass, offline and in real time.
struct AutomationCase
{
    const char* label;
    Playback playback;
};

const AutomationCase automationCases[] {
    { "levels, character and Bypass in real time",
      { { { 0, "mix", "100" },
          { 1100, "output", "-6" },
          { 1300, "output", "3" },
          { 1500, "mode", "Punch" },
          { 2600, "amountPunch", "90" },
          { 4100, "mode", "Dense" },
          { 4200, "mix", "40" },
          { 4300, "mode", "Air" },
          { 6000, "bypass", "On" },
          { 7700, "bypass", "Off" },
          { 9300, "mode", "Warm" },
          { 9301, "amount", "100" } } } },
    { "oversampling and character offline",
      { { { 700, "oversampling", "16x" },
          { 2100, "mode", "Dense" },
          { 2101, "oversampling", "Off" },
          { 3600, "oversampling", "8x" },
          { 3700, "amountDense", "0" },
          { 3800, "amountDense", "75" },
          { 5200, "mode", "Punch" },
          { 7000, "oversampling", "4x" },
          { 8700, "output", "-18" } },
        0,
        0,
        true } },
};

TEST (Lv2Automation, PatchSetsDuringPlaybackLandWhereTheVst3ModulesChangesDo)
{
    const auto input = makeInput();

    for (const auto& c : automationCases)
    {
        SCOPED_TRACE (c.label);
        auto lv2 = makeLv2Instance();
        auto vst3 = makeVst3Instance();
        ASSERT_TRUE (lv2->isValid());
        ASSERT_NE (vst3, nullptr);

        const auto lv2Output = renderLv2 (*lv2, input, c.playback);
        const auto vst3Output = renderVst3 (*vst3, input, c.playback);

        // The schedule changes the sound: against the same playback with no changes at all.
        auto still = makeLv2Instance();
        const auto unchanged = renderLv2 (*still, input, { {}, 0, 0, c.playback.offline });

        const auto difference = largestDifference (lv2Output, vst3Output);
        const auto effect = largestDifference (lv2Output, unchanged);
        std::printf ("%s: LV2 against VST 3 %.3g, against no automation %.3g\n",
                     c.label,
                     static_cast<double> (difference),
                     static_cast<double> (effect));

        EXPECT_LE (difference, renderTolerance);
        EXPECT_GT (effect, 0.1f);
        EXPECT_EQ (bytesOf (lv2PluginState (*lv2)), bytesOf (vst3PluginState (PresetFolder().save (*vst3))))
            << "the settings after the schedule differ";
    }
}

// The host's bypass: JUCE's LV2 client runs a disabled plug-in through processBlockBypassed, as the
// VST 3 module runs under a VST 3 host's bypass, and leaves the plug-in's own Bypass as it was
// (the VST 3 host's bypass is that parameter).
TEST (Lv2Bypass, TheEnabledPortBypassesAsAVst3HostsBypassAndLeavesTheBypassParameterOff)
{
    const auto input = makeInput();
    const Playback playback { { { 0, "mode", "Dense" }, { 0, "amountDense", "100" } }, 2, 14 };

    auto lv2 = makeLv2Instance();
    auto vst3 = makeVst3Instance();
    ASSERT_TRUE (lv2->isValid());
    ASSERT_NE (vst3, nullptr);

    const auto lv2Output = renderLv2 (*lv2, input, playback);
    const auto vst3Output = renderVst3 (*vst3, input, playback);
    EXPECT_LE (largestDifference (lv2Output, vst3Output), renderTolerance);

    // Disabled long enough for the crossfade, the output is the input delayed by the latency.
    const auto latency = juce::roundToInt (lv2->latency());
    auto largestFromDry = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 6 * blockSize; i < 14 * blockSize; ++i)
            largestFromDry =
                std::max (largestFromDry, std::abs (lv2Output.getSample (ch, i) - input.getSample (ch, i - latency)));
    EXPECT_EQ (largestFromDry, 0.0f);

    // Saved while disabled, the state has Bypass off: the host's bypass is not the plug-in's.
    std::vector<float> silence (blockSize);
    const float* in[] { silence.data(), silence.data() };
    std::vector<float> left (blockSize), right (blockSize);
    float* out[] { left.data(), right.data() };
    lv2->setEnabled (false);
    lv2->run (in, out, blockSize);

    PresetFolder presets;
    auto reader = makeVst3Instance();
    ASSERT_NE (reader, nullptr);
    presets.restore (*reader, lv2PluginState (*lv2));
    EXPECT_EQ (findParameter (*reader, "bypass")->getCurrentValueAsText(), "Off");
}

} // namespace
} // namespace torvex::host::test
