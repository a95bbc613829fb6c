#include "PresetLibrary.h"

#include "presets/PresetNames.h"
#include "processor/TorvexProcessor.h"

#include <algorithm>

namespace torvex
{

namespace
{
// Why a name cannot be one of the user's presets, beyond the rules of every preset's name.
juce::String userNameProblem (const juce::String& name)
{
    if (factoryPresetNamed (name) != nullptr || name == defaultPresetName)
        return "\"" + name + "\" is a factory preset's name; choose another.";

    return {};
}
} // namespace

PresetLibrary::PresetLibrary (TorvexProcessor& owner, juce::File userPresetFolder)
    : processor (owner)
    , userPresets (std::move (userPresetFolder))
{
}

std::vector<const FactoryPreset*> PresetLibrary::factoryPresetsOf (int character)
{
    std::vector<const FactoryPreset*> presets;

    for (const auto& preset : factoryPresets)
        if (static_cast<int> (preset.character) == character)
            presets.push_back (&preset);

    return presets;
}

std::vector<PresetLibrary::Entry> PresetLibrary::presetsInMenuOrder() const
{
    std::vector<Entry> entries;

    for (int character = 0; character < numCharacters; ++character)
        for (const auto* preset : factoryPresetsOf (character))
            entries.push_back ({ preset->name, processor.valuesOf (*preset), false });

    for (const auto& preset : yourPresets())
        if (preset.values.has_value())
            entries.push_back ({ preset.name, *preset.values, true });

    return entries;
}

std::vector<UserPresets::Preset> PresetLibrary::yourPresets() const
{
    auto presets = userPresets.list (processor);
    presets.erase (std::remove_if (presets.begin(),
                                   presets.end(),
                                   [] (const UserPresets::Preset& preset) { return preset.factoryCopyOf != nullptr; }),
                   presets.end());
    return presets;
}

void PresetLibrary::step (int direction)
{
    const auto entries = presetsInMenuOrder();
    const auto count = static_cast<int> (entries.size());
    const auto current = processor.presets.getPresetName();
    auto index = direction > 0 ? count - 1 : 0; // stepping from outside the list lands on an end

    for (int i = 0; i < count; ++i)
        if (entries[static_cast<size_t> (i)].name == current)
            index = i;

    const auto& next = entries[static_cast<size_t> ((index + direction + count) % count)];
    processor.presets.loadPreset (next.name, next.values);
}

bool PresetLibrary::currentIsUserPreset() const
{
    const auto name = processor.presets.getPresetName();
    return factoryPresetNamed (name) == nullptr && userPresets.exists (name);
}

juce::Result PresetLibrary::saveAs (const juce::String& name)
{
    if (const auto problem = userNameProblem (name); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto saved = userPresets.save (processor, name);

    if (saved.wasOk())
        processor.presets.loadPreset (name, processor.currentValues());

    return saved;
}

juce::Result PresetLibrary::renameCurrent (const juce::String& newName)
{
    if (const auto problem = userNameProblem (newName); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto current = processor.presets.getPresetName();
    const auto renamed = userPresets.rename (processor, current, newName);

    if (renamed.wasOk())
        processor.presets.renamePreset (current, newName);

    return renamed;
}

juce::Result PresetLibrary::deleteCurrent()
{
    const auto current = processor.presets.getPresetName();

    if (! currentIsUserPreset())
        return juce::Result::fail ("\"" + current + "\" is not one of your presets.");

    const auto removed = userPresets.remove (current);

    // What is heard stays; it is no longer a saved preset, so it shows as edited defaults.
    if (removed.wasOk())
        processor.presets.forgetPreset (current);

    return removed;
}

} // namespace torvex
