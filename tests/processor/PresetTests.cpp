// The factory preset table: names hosts and files can carry, and settings that land exactly.

#include "PresetSettings.h"
#include "ProcessorHarness.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace torvex::testing
{
namespace
{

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
            juce::String (preset.name).startsWith (characterChoiceNames[static_cast<size_t> (preset.character)]))
            << preset.name;
    }

    for (int character = 0; character < numCharacters; ++character)
        EXPECT_EQ (perCharacter[character], 3) << characterChoiceNames[static_cast<size_t> (character)];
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
        auto expected = rawValuesById (processor);

        for (const auto& setting : presetSettings (preset))
            applySetting (processor, setting);

        expected[ParameterIds::mode] = static_cast<float> (preset.character);
        expected[characterAmountIds[static_cast<size_t> (preset.character)]] = preset.amountPercent;
        expected[ParameterIds::mix] = preset.mixPercent;
        expected[ParameterIds::output] = preset.outputDb;
        expected[ParameterIds::oversampling] = static_cast<float> (preset.oversampling);

        const auto actual = rawValuesById (processor);

        for (const auto& [id, value] : expected)
            EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << id; // float rounding of a 0.1 step

        EXPECT_EQ (actual.at (ParameterIds::bypass), 0.0f);
        EXPECT_TRUE (states.insert (actual).second) << "same state as an earlier preset";
    }
}

} // namespace
} // namespace torvex::testing
