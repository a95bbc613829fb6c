// The factory preset table and the single "Default" program, and how the processor meets JUCE's
// LV2 client (no host bypass parameter there, so lv2:enabled never writes into Bypass).

#include "ProcessorHarness.h"
#include "processor/Presets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace torvex
{
namespace
{

using testing::expectedLatencySamples;
using testing::ProcessorHarness;

// Applies "ID=VALUE" the way torvex-host does: the parameter reads the text in its own units.
void applySetting (TorvexProcessor& processor, const std::string& setting)
{
    const auto text = juce::String (setting);
    auto* parameter = processor.parameters.getParameter (text.upToFirstOccurrenceOf ("=", false, false));
    ASSERT_NE (parameter, nullptr) << setting;
    parameter->setValueNotifyingHost (parameter->getValueForText (text.fromFirstOccurrenceOf ("=", false, false)));
}

std::map<juce::String, float> rawValues (TorvexProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[withId->getParameterID()] = withId->convertFrom0to1 (withId->getValue());

    return values;
}

TEST (FactoryPresets, NamesArePlainAsciiUniqueAndSafeAsFileNamesAndTurtleText)
{
    std::set<std::string> names;

    for (const auto& preset : factoryPresets)
    {
        const std::string name (preset.name);
        EXPECT_TRUE (names.insert (name).second) << "duplicate " << name;
        EXPECT_GE (name.size(), 4u);
        EXPECT_LE (name.size(), 31u) << name << ": longer than hosts' preset menus show";
        EXPECT_EQ (name.front() == ' ' || name.back() == ' ', false) << name;

        for (const auto c : name)
            EXPECT_TRUE (std::isalnum (static_cast<unsigned char> (c)) || c == ' ') << name;

        for (const auto c : std::string (preset.use))
            EXPECT_TRUE (c >= ' ' && c <= '~' && c != '"' && c != '\\') << preset.use;
    }
}

TEST (FactoryPresets, ThreePerCharacterEachStartingWithItsCharacterName)
{
    std::map<int, int> perCharacter;

    for (const auto& preset : factoryPresets)
    {
        ++perCharacter[preset.character];
        EXPECT_TRUE (
            juce::String (preset.name).startsWith (characterChoiceTexts[static_cast<size_t> (preset.character)]))
            << preset.name;
    }

    for (int character = 0; character < numCharacters; ++character)
        EXPECT_EQ (perCharacter[character], 3) << characterChoiceTexts[static_cast<size_t> (character)];
}

// Each preset's settings land exactly on a fresh processor (within the parameters' ranges and on
// their 0.1 grid), leave everything else at its default, and no two presets are the same state.
TEST (FactoryPresets, SettingsApplyExactlyOverTheDefaultsAndEveryPresetIsADifferentState)
{
    std::set<std::map<juce::String, float>> states;

    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        TorvexProcessor processor;
        auto expected = rawValues (processor);

        for (const auto& setting : presetSettings (preset))
            applySetting (processor, setting);

        expected[ParameterIds::mode] = static_cast<float> (preset.character);
        expected[characterAmountIds[static_cast<size_t> (preset.character)]] = preset.amountPercent;
        expected[ParameterIds::mix] = preset.mixPercent;
        expected[ParameterIds::output] = preset.outputDb;
        expected[ParameterIds::oversampling] = static_cast<float> (preset.oversampling);

        const auto actual = rawValues (processor);

        for (const auto& [id, value] : expected)
            EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << id; // float rounding of a 0.1 step

        EXPECT_EQ (actual.at (ParameterIds::bypass), 0.0f);
        EXPECT_TRUE (states.insert (actual).second) << "same state as an earlier preset";
    }
}

TEST (Program, TheOneProgramIsNamedDefaultAndSelectingItRestoresTheDefaults)
{
    TorvexProcessor processor;
    const auto defaults = rawValues (processor);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    for (const auto& setting : presetSettings (factoryPresets[4]))
        applySetting (processor, setting);
    applySetting (processor, "bypass=1");
    ASSERT_NE (rawValues (processor), defaults);

    processor.setCurrentProgram (1); // no such program: nothing changes
    EXPECT_NE (rawValues (processor), defaults);

    processor.setCurrentProgram (0);
    EXPECT_EQ (rawValues (processor), defaults);
}

// An instance made the way each JUCE client makes it.
std::unique_ptr<TorvexProcessor> makeFor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TorvexProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

TEST (FormatBypass, OnlyTheLv2ClientGetsNoHostBypassParameterAndBothSeeTheSameParameters)
{
    const auto vst3 = makeFor (juce::AudioProcessor::wrapperType_VST3);
    const auto lv2 = makeFor (juce::AudioProcessor::wrapperType_LV2);

    ASSERT_NE (vst3->getBypassParameter(), nullptr);
    EXPECT_EQ (vst3->getBypassParameter(), vst3->parameters.getParameter (ParameterIds::bypass));
    EXPECT_EQ (lv2->getBypassParameter(), nullptr);

    ASSERT_EQ (vst3->getParameters().size(), lv2->getParameters().size());

    for (int i = 0; i < vst3->getParameters().size(); ++i)
    {
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (vst3->getParameters()[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*> (lv2->getParameters()[i]);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        EXPECT_EQ (a->getParameterID(), b->getParameterID());
        EXPECT_EQ (a->getName (64), b->getName (64));
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
    }
}

// What JUCE's LV2 client does with a processor that has no host bypass parameter: a disabled
// plug-in (lv2:enabled 0) goes through processBlockBypassed. That path must keep the latency and
// ramp, and never touch the Bypass parameter, which the button and automation own; and Bypass set
// by the user must hold while the host keeps the plug-in enabled.
TEST (FormatBypass, Lv2DisabledPathKeepsTheLatencyAndLeavesTheBypassParameterAlone)
{
    auto processor = makeFor (juce::AudioProcessor::wrapperType_LV2);
    auto* bypass = processor->parameters.getParameter (ParameterIds::bypass);
    juce::MidiBuffer midi;
    constexpr int blockSize = 256;
    constexpr int blocks = 40; // well past the engage ramp
    processor->prepareToPlay (48000.0, blockSize);
    ASSERT_EQ (processor->getLatencySamples(), expectedLatencySamples);

    const auto input = testing::makeNoise (2, blockSize * blocks, 0.5f, 12);

    const auto runAll = [&] (bool hostDisabled)
    {
        juce::AudioBuffer<float> output (input);

        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);

            if (hostDisabled)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
        }

        return output;
    };

    const auto expectDelayedDry = [&] (const juce::AudioBuffer<float>& output)
    {
        // The last quarter, long after any ramp: exactly the input, latency samples late.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = output.getNumSamples() * 3 / 4; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - expectedLatencySamples))
                    << ch << " " << i;
    };

    expectDelayedDry (runAll (true));
    EXPECT_EQ (bypass->getValue(), 0.0f) << "the host's disable reached the Bypass parameter";

    processor->reset();
    bypass->setValueNotifyingHost (1.0f);
    expectDelayedDry (runAll (false));
    EXPECT_EQ (bypass->getValue(), 1.0f) << "an enabled host overrode the BYPASS button";
}

} // namespace
} // namespace torvex
