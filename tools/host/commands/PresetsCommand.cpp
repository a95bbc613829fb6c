#include "BundleFactory.h"
#include "Command.h"
#include "PresetFile.h"
#include "PresetSettings.h"
#include "presets/PresetFolder.h"
#include "presets/PresetNames.h"

#include <sstream>

namespace torvex::host::cli
{

namespace
{

using Settings = std::vector<float>; // every parameter's normalised value, in host order

Settings settingsOf (juce::AudioPluginInstance& instance)
{
    Settings settings;

    for (const auto* parameter : instance.getParameters())
        settings.push_back (parameter->getValue());

    return settings;
}

// The parameters step by 0.1 % and 0.1 dB at the finest, more than a thousandth of their range:
// values closer than that are one step as the plug-in holds it.
bool sameSettings (const Settings& a, const Settings& b)
{
    constexpr float halfFinestStep = 0.0004f;

    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > halfFinestStep)
            return false;

    return true;
}

// Each factory preset's settings as the module holds them: its settings applied over the defaults.
std::vector<Settings> factorySettings (juce::AudioPluginInstance& instance)
{
    std::vector<Settings> all;

    for (const auto& preset : factoryPresets)
    {
        for (auto* parameter : instance.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        juce::StringArray settings;

        for (const auto& setting : presetSettings (preset))
            settings.add (setting);

        check (applySettings (instance, settings));
        all.push_back (settingsOf (instance));
    }

    return all;
}

struct Listed
{
    PresetFileContents contents;
    const FactoryPreset* factoryCopyOf = nullptr;
};

} // namespace

// The library as the editor's preset menu shows it: the factory presets by character, then the
// user's folder read by the same code as the editor's, each file's state judged by the module.
Outcome runPresets (const Invocation& invocation)
{
    const auto bundle = invocation.file (0);
    check (checkBundle (bundle));
    const auto folder = invocation.has ("--folder")
                            ? juce::File::getCurrentWorkingDirectory().getChildFile (invocation.valueOf ("--folder"))
                            : userPresetFolder();

    LoadedPlugin plugin;
    check (loadPlugin (bundle, plugin));
    auto& instance = *plugin.instance;
    const auto factory = factorySettings (instance);

    std::vector<Listed> listed;

    for (auto& contents : readPresetFolder (folder))
    {
        Listed entry { std::move (contents) };

        if (entry.contents.problem.isEmpty() && loadState (instance, entry.contents.file).failed())
            entry.contents.problem = refusedStateProblem;

        if (const auto* named = factoryPresetNamed (entry.contents.name);
            named != nullptr && entry.contents.problem.isEmpty() &&
            sameSettings (settingsOf (instance), factory[static_cast<size_t> (named - factoryPresets.data())]))
            entry.factoryCopyOf = named;

        listed.push_back (std::move (entry));
    }

    std::ostringstream text;
    text << "Preset menu; your presets from " << folder.getFullPathName() << "\n  " << defaultPresetName << "\n";
    juce::Array<juce::var> factoryJson, yoursJson, copiesJson;

    for (int character = 0; character < numCharacters; ++character)
    {
        const auto* characterName = characterChoiceNames[static_cast<size_t> (character)];
        text << characterName << "\n";

        for (const auto& preset : factoryPresets)
        {
            if (static_cast<int> (preset.character) != character)
                continue;

            text << "  " << preset.name << "\n";
            factoryJson.add (jsonObject ({ { "name", preset.name }, { "character", characterName } }));
        }
    }

    text << "Your presets\n";

    for (const auto& [contents, copyOf] : listed)
    {
        if (copyOf != nullptr)
        {
            copiesJson.add (jsonObject ({ { "name", contents.name }, { "file", contents.file.getFullPathName() } }));
            continue;
        }

        const auto readable = contents.problem.isEmpty();
        text << "  " << contents.name << (readable ? "" : " (unreadable: " + contents.problem + ")") << "\n";
        yoursJson.add (readable ? jsonObject ({ { "name", contents.name },
                                                { "file", contents.file.getFullPathName() },
                                                { "readable", true } })
                                : jsonObject ({ { "name", contents.name },
                                                { "file", contents.file.getFullPathName() },
                                                { "readable", false },
                                                { "reason", contents.problem } }));
    }

    const auto folderProblem = presetFolderProblem (folder);

    if (folderProblem.isNotEmpty())
        text << "  (the folder of your presets: " << folderProblem << ")\n";
    else if (yoursJson.isEmpty())
        text << "  (none saved yet)\n";

    if (! copiesJson.isEmpty())
    {
        text << "Factory presets' own files in your folder, listed once above:\n";

        for (const auto& copy : copiesJson)
            text << "  " << copy["file"].toString() << "\n";
    }

    return { jsonObject ({ { "folder", folder.getFullPathName() },
                           { "folderProblem", folderProblem },
                           { "default", defaultPresetName },
                           { "factory", factoryJson },
                           { "yours", yoursJson },
                           { "factoryFilesInFolder", copiesJson } }),
             text.str() };
}

} // namespace torvex::host::cli
