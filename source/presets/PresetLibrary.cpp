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
    if (isFactoryName (name))
        return "\"" + name + "\" is a factory preset's name; choose another.";

    // The folder's listing leaves hidden files out, as file managers do.
    if (name.startsWithChar ('.'))
        return "A preset's name cannot start with a dot: the file would be hidden.";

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
    return menuOrderOf (yourPresets());
}

std::vector<PresetLibrary::Entry> PresetLibrary::menuOrderOf (const std::vector<UserPresets::Preset>& yours) const
{
    std::vector<Entry> entries;

    for (int character = 0; character < numCharacters; ++character)
        for (const auto* preset : factoryPresetsOf (character))
            entries.push_back ({ preset->name, processor.valuesOf (*preset), false, {} });

    for (const auto& preset : yours)
        if (preset.values.has_value())
            entries.push_back ({ preset.name, *preset.values, true, preset.file });

    return entries;
}

bool PresetLibrary::isCurrentProductPreset (const juce::String& name) const
{
    const auto current = processor.presets.getPreset();
    return ! current.isUserPreset && current.name == name;
}

const UserPresets::Preset* PresetLibrary::currentAmong (const std::vector<UserPresets::Preset>& yours) const
{
    const auto current = processor.presets.getPreset();

    if (! current.isUserPreset)
        return nullptr;

    for (const auto& preset : yours)
        if (current.file == juce::File() ? preset.name == current.name : preset.file == current.file)
            return &preset;

    return nullptr;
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
    const auto yours = yourPresets();
    const auto entries = menuOrderOf (yours);
    const auto count = static_cast<int> (entries.size());
    const auto* currentOwn = currentAmong (yours);
    auto index = direction > 0 ? count - 1 : 0; // stepping from outside the list lands on an end

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = entries[static_cast<size_t> (i)];

        if (entry.isUserPreset ? currentOwn != nullptr && entry.file == currentOwn->file
                               : isCurrentProductPreset (entry.name))
            index = i;
    }

    const auto& next = entries[static_cast<size_t> ((index + direction + count) % count)];
    processor.presets.loadPreset (next.identity(), next.values);
}

juce::Result PresetLibrary::saveAs (const juce::String& name)
{
    if (const auto problem = userNameProblem (name); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto saved = userPresets.save (processor, name);

    if (saved.wasOk())
        processor.presets.loadPreset (PresetIdentity::userFile (name, userPresets.fileFor (name)),
                                      processor.currentValues());

    return saved;
}

juce::Result PresetLibrary::renameCurrent (const juce::String& newName)
{
    if (const auto problem = userNameProblem (newName); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto current = processor.presets.getPreset();
    const auto yours = yourPresets();
    const auto* listed = currentAmong (yours);

    if (listed == nullptr)
        return juce::Result::fail ("\"" + current.name + "\" is not one of your presets.");

    const auto renamed = userPresets.rename (processor, listed->file, newName);

    if (renamed.wasOk())
        processor.presets.renamePreset (current, PresetIdentity::userFile (newName, userPresets.fileFor (newName)));

    return renamed;
}

juce::Result PresetLibrary::deleteCurrent()
{
    const auto current = processor.presets.getPreset();
    const auto yours = yourPresets();
    const auto* listed = currentAmong (yours);

    if (listed == nullptr)
        return juce::Result::fail ("\"" + current.name + "\" is not one of your presets.");

    const auto removed = userPresets.remove (listed->file);

    // What is heard stays; it is no longer a saved preset, so it shows as edited defaults.
    if (removed.wasOk())
        processor.presets.forgetPreset (current);

    return removed;
}

} // namespace torvex
