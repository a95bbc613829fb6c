// The LV2 module as the LV2 hosts users have meet it, habits included: the block-length options
// each passes at instantiation (Audacity's 8-byte integers, no nominal length, a maximum of
// 1,048,576 frames), a session's state or a preset restored between instantiation and the first
// run in each host's order, and blocks longer than the maximum a host announced. The references
// are torvex-host's renders of the VST 3 module, which prepares once the settings are in, and the
// same module run in the announced blocks.

#include "Lv2TestHost.h"
#include "processor/TorvexProcessor.h"
#include "support/AudioThreadCounters.h"
#include "support/BundleRender.h"
#include "support/ParameterHelpers.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

namespace torvex::testing
{
namespace
{

const std::string pluginUri = TORVEX_LV2_URI;
constexpr int announcedBlock = 512; // torvex-host render's block, and what the references announce

// Both modules run the plug-in's code on the same input and settings; any setting applied
// elsewhere or later (a fade from the defaults) is far above this (1e-6 of full scale, -120 dBFS).
constexpr float renderTolerance = 1.0e-6f;

lv2test::World& world()
{
    static lv2test::World shared (std::filesystem::weakly_canonical (TORVEX_LV2_BUNDLE_PATH).string());
    return shared;
}

const LilvPlugin* plugin()
{
    return world().findPlugin (pluginUri);
}

std::string parameterUri (const std::string& symbol)
{
    for (const auto& parameter : world().writableParameters (plugin()))
        if (parameter.symbol == symbol)
            return parameter.uri;

    ADD_FAILURE() << "the Turtle has no parameter " << symbol;
    return {};
}

// The audio in blocks of the given length, each with the events whose frames fall in it (frames
// counted from the start of the whole input); the instance runs offline, as torvex-host renders.
juce::AudioBuffer<float> runInBlocks (lv2test::Instance& lv2,
                                      const juce::AudioBuffer<float>& input,
                                      int block,
                                      const std::vector<lv2test::PatchSet>& events = {})
{
    juce::AudioBuffer<float> out (2, input.getNumSamples());
    lv2.setFreeWheeling (true);

    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const auto length = std::min (block, input.getNumSamples() - start);
        std::vector<lv2test::PatchSet> inBlock;

        for (auto event : events)
            if (static_cast<int> (event.frame) >= start && static_cast<int> (event.frame) < start + length)
            {
                event.frame -= static_cast<std::uint32_t> (start);
                inBlock.push_back (event);
            }

        const float* inputs[] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* outputs[] { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        lv2.run (inputs, outputs, length, inBlock);
    }

    return out;
}

// The loaded LV2 module's code (the plug-in and JUCE's LV2 client): only calls made from it count.
std::vector<CodeRange> moduleCode()
{
    std::vector<CodeRange> ranges;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            if (info->dlpi_name == nullptr || ! juce::String (info->dlpi_name).endsWith ("libBrannoway Torvex.so"))
                return 0;

            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0)
                {
                    const auto start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    static_cast<std::vector<CodeRange>*> (data)->push_back (
                        { start, start + info->dlpi_phdr[i].p_memsz });
                }

            return 1;
        },
        &ranges);
    return ranges;
}

// The demo loop with room for the latency at its end.
juce::AudioBuffer<float> withRoomForTheLatency (const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> padded (2, input.getNumSamples() + latency);
    padded.clear();

    for (int ch = 0; ch < 2; ++ch)
        padded.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    return padded;
}

class Lv2HostHabits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (plugin(), nullptr);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (writeDemoInput (inputFile, 0.5).exitCode, 0);
        input = readWav (inputFile);
        ASSERT_EQ (input.getNumChannels(), 2);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // torvex-host's render of the input with the given options; the latency it removed.
    juce::AudioBuffer<float> render (const juce::String& name, const juce::StringArray& options, int& latency)
    {
        const auto output = folder.getChildFile (name + ".wav");
        const auto run = renderThroughTheBundle (inputFile, output, options);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        latency = static_cast<int> (run.report["latencySamples"]);
        return readWav (output);
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-lv2-host-habits-" + juce::Uuid().toString());
    juce::File inputFile = folder.getChildFile ("in.wav");
    juce::AudioBuffer<float> input;
};

TEST_F (Lv2HostHabits, InstantiatesAndRunsWithTheBlockLengthOptionsOfEveryHost)
{
    struct Case
    {
        const char* host;
        lv2test::HostProfile profile;
        int maximum;
        double rate;
    };
    const Case cases[] {
        { "Jalv, Carla, Ardour: 4-byte lengths", { 4, true }, announcedBlock, 48000.0 },
        { "Audacity 3.2: 8-byte lengths, no nominal length, 1,048,576 at most", { 8, false }, 1 << 20, 44100.0 },
        { "8-byte lengths with a nominal length", { 8, true }, 4096, 44100.0 },
        { "4-byte lengths, no nominal length", { 4, false }, 4096, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        lv2test::Instance reference (world(), plugin(), c.rate, announcedBlock);
        lv2test::Instance lv2 (world(), plugin(), c.rate, c.maximum, c.profile);
        ASSERT_TRUE (reference.isValid()) << reference.error();
        ASSERT_TRUE (lv2.isValid()) << lv2.error();

        // Audacity reads the latency before its first run and compensates what it finds there.
        EXPECT_GT (lv2.latency(), 0.0f) << "no latency reported before the first run";
        const auto expected = runInBlocks (reference, input, announcedBlock);
        const auto output = runInBlocks (lv2, input, std::min (c.maximum, 8192));
        EXPECT_EQ (lv2.latency(), reference.latency());
        EXPECT_LE (maxDifference (expected, 0, output, 0, input.getNumSamples()), 0.0f);
        EXPECT_GT (maxDifference (input, 0, output, 0, input.getNumSamples()), 0.01f) << "the module did nothing";
    }
}

TEST_F (Lv2HostHabits, AStateOrPresetRestoredBeforeTheFirstRunIsHeardFromTheFirstFrame)
{
    // A project's state, as the plug-in saved it, under the key JUCE's LV2 client stores it with.
    const std::vector<std::string> settingList {
        "mode=Dense", "amountDense=90", "mix=80", "output=-4", "oversampling=8x"
    };
    juce::StringArray settings;
    TorvexProcessor saving;
    for (const auto& setting : settingList)
    {
        applySetting (saving, setting);
        settings.addArray ({ "--set", setting });
    }
    juce::MemoryBlock state;
    saving.getStateInformation (state);
    const auto stateText = state.toBase64Encoding().toStdString();

    const juce::String presetName = "Warm Vocal";
    const auto presetFile = juce::File (TORVEX_VST3_PRESET_DIR).getChildFile (presetName + ".vstpreset");
    const auto presetUri = world().presetUri (plugin(), presetName.toStdString());
    ASSERT_FALSE (presetUri.empty()) << "the bundle lists no preset " << presetName;

    int latency = 0;
    const auto defaults = render ("defaults", {}, latency);
    const auto fromState = render ("state", settings, latency);
    const auto fromPreset = render ("preset", { "--preset", presetFile.getFullPathName() }, latency);
    ASSERT_GT (latency, 0);
    const auto padded = withRoomForTheLatency (input, latency);

    using Restore = std::function<bool (lv2test::Instance&)>;
    const Restore restoreState = [&] (lv2test::Instance& lv2)
    { return lv2.restoreStateString (pluginUri + ":StateString", stateText); };
    const Restore restorePreset = [&] (lv2test::Instance& lv2) { return lv2.restorePreset (presetUri); };

    struct Order
    {
        const char* hosts;
        std::function<void (lv2test::Instance&, const Restore&)> steps;
    };
    const Order orders[] {
        { "instantiate, restore, activate (Jalv, Ardour)",
          [] (lv2test::Instance& lv2, const Restore& restore)
          {
              ASSERT_TRUE (restore (lv2));
              lv2.activate();
          } },
        { "instantiate, activate, restore (Carla, a preset chosen before playing)",
          [] (lv2test::Instance& lv2, const Restore& restore)
          {
              lv2.activate();
              ASSERT_TRUE (restore (lv2));
          } },
        { "played at the defaults, deactivated, restored, activated again",
          [&] (lv2test::Instance& lv2, const Restore& restore)
          {
              lv2.activate();
              runInBlocks (lv2, padded, announcedBlock);
              lv2.deactivate();
              ASSERT_TRUE (restore (lv2));
              lv2.activate();
          } },
    };
    struct Restored
    {
        const char* what;
        const Restore* restore;
        const juce::AudioBuffer<float>* expected;
    };
    const Restored restoreds[] { { "a session's state", &restoreState, &fromState },
                                 { "a factory preset", &restorePreset, &fromPreset } };

    for (const auto& restored : restoreds)
        for (const auto& order : orders)
        {
            SCOPED_TRACE (std::string (restored.what) + ", " + order.hosts);
            lv2test::Instance lv2 (world(), plugin(), 48000.0, announcedBlock, { 4, true, false });
            ASSERT_TRUE (lv2.isValid()) << lv2.error();
            order.steps (lv2, *restored.restore);
            const auto output = runInBlocks (lv2, padded, announcedBlock);
            const auto& expected = *restored.expected;
            ASSERT_GE (expected.getNumSamples(), input.getNumSamples());
            // From the first frame: nothing fades in from the defaults or from what played before.
            EXPECT_LE (maxDifference (output, latency, expected, 0, input.getNumSamples()), renderTolerance);
            EXPECT_GT (maxDifference (defaults, 0, expected, 0, input.getNumSamples()), 0.1f)
                << "the restored settings must sound clearly unlike the defaults";
        }
}

TEST_F (Lv2HostHabits, AParameterChangeWhileRunningStillRamps)
{
    lv2test::Instance changed (world(), plugin(), 48000.0, announcedBlock);
    lv2test::Instance unchanged (world(), plugin(), 48000.0, announcedBlock);
    ASSERT_TRUE (changed.isValid()) << changed.error();
    ASSERT_TRUE (unchanged.isValid()) << unchanged.error();

    // Output from the default +2 dB to +6 dB, six blocks in: the output gain is the last stage, so
    // the two outputs' ratio is the gain ramp itself.
    const auto changeAt = 6 * announcedBlock;
    const auto a = runInBlocks (changed, input, announcedBlock, { { changeAt, parameterUri ("output"), 6.0f } });
    const auto b = runInBlocks (unchanged, input, announcedBlock);
    EXPECT_LE (maxDifference (a, 0, b, 0, changeAt), 0.0f);

    const auto ratioAt = [&] (int frame)
    {
        for (int n = frame; n < frame + 64; ++n)
            if (std::abs (b.getSample (0, n)) > 0.01f)
                return a.getSample (0, n) / b.getSample (0, n);
        return 0.0f;
    };
    const auto rampFrames = static_cast<int> (48000.0 * 0.02);
    EXPECT_NEAR (ratioAt (changeAt), 1.0f, 0.02f) << "the change must not jump";
    EXPECT_NEAR (ratioAt (changeAt + rampFrames + 48), std::pow (10.0f, 4.0f / 20.0f), 1.0e-3f);
}

TEST_F (Lv2HostHabits, BlocksLongerThanTheAnnouncedMaximumEqualAnnouncedBlocksWithoutAllocating)
{
    const auto mix = parameterUri ("mix");
    const auto output = parameterUri ("output");
    const auto oversampling = parameterUri ("oversampling");

    for (const auto multiple : { 2, 8, 128 })
    {
        SCOPED_TRACE (std::to_string (multiple) + " times the announced block");
        const auto block = multiple * announcedBlock;
        lv2test::Instance expectedHost (world(), plugin(), 48000.0, announcedBlock);
        lv2test::Instance longHost (world(), plugin(), 48000.0, announcedBlock, { 4, true, true, block });
        ASSERT_TRUE (longHost.isValid()) << longHost.error();

        // Changes beyond the announced length, in the first long block and the next ones.
        const auto length = std::max (input.getNumSamples(), 3 * block);
        juce::AudioBuffer<float> audio (2, length);
        for (int start = 0; start < length; start += input.getNumSamples())
            for (int ch = 0; ch < 2; ++ch)
                audio.copyFrom (ch, start, input, ch, 0, std::min (input.getNumSamples(), length - start));

        const std::vector<lv2test::PatchSet> events { { 100, mix, 30.0f },
                                                      { static_cast<std::uint32_t> (block / 2 + 7), output, -3.0f },
                                                      { static_cast<std::uint32_t> (block - 1), oversampling, 2.0f },
                                                      { static_cast<std::uint32_t> (block + 600), mix, 90.0f } };
        const auto expected = runInBlocks (expectedHost, audio, announcedBlock, events);

        const auto code = moduleCode();
        ASSERT_FALSE (code.empty()) << "the LV2 module is not loaded";
        countOnlyCallsFrom (code);
        resetAudioThreadCounts();
        watchThisThread (true);
        const auto processed = runInBlocks (longHost, audio, block, events);
        watchThisThread (false);
        countOnlyCallsFrom ({});
        const auto counts = audioThreadCounts();
        std::printf ("%d x: %d allocations, %d lock operations (JUCE's LV2 client takes the callback lock)\n",
                     multiple,
                     counts.allocations,
                     counts.locks);

        EXPECT_LE (maxDifference (expected, 0, processed, 0, length), 0.0f);
        EXPECT_EQ (counts.allocations, 0);
    }
}

// JUCE's VST 3 client prepares in setActive, and hosts set a project's state before or after it:
// either way the first block is heard at the state's settings.
TEST (Vst3StateBeforeTheFirstBlock, IsHeardFromTheFirstFrameWhetherSetBeforeOrAfterPrepare)
{
    TorvexProcessor source;
    for (const auto* setting : { "mode=Air", "amountAir=95", "mix=65", "output=-5", "oversampling=4x" })
        applySetting (source, setting);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    const auto signal = makeNoise (2, 8 * announcedBlock, 0.3f, 7);
    const auto play = [&] (TorvexProcessor& processor)
    {
        juce::AudioBuffer<float> audio (signal);
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += announcedBlock)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, announcedBlock);
            processor.processBlock (view, midi);
        }
        return audio;
    };

    TorvexProcessor before, after;
    before.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    before.prepareToPlay (48000.0, announcedBlock);
    after.prepareToPlay (48000.0, announcedBlock);
    after.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    EXPECT_LE (maxDifference (play (before), 0, play (after), 0, signal.getNumSamples()), 0.0f);
}

} // namespace
} // namespace torvex::testing
