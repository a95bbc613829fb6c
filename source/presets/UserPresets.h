#pragma once

#include "presets/PresetFolder.h"
#include "processor/Parameters.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace torvex
{

class TorvexProcessor;

// The user's own presets: one .vstpreset per preset, named after it, in the VST 3 per-user preset
// folder, where every VST 3 host's browser finds them too. Both of the plug-in's formats read and
// write the same files.
class UserPresets
{
public:
    explicit UserPresets (juce::File presetFolder = defaultFolder())
        : folder (std::move (presetFolder))
    {
    }

    // userPresetFolder(): VST 3's per-user preset folder for the vendor and the plug-in.
    static juce::File defaultFolder() { return userPresetFolder(); }

    static constexpr const char* fileExtension = ".vstpreset";

    struct Preset
    {
        juce::String name;
        juce::File file;
        std::optional<ParameterValues> values; // none: the file cannot be read, for the reason in problem
        juce::String problem;

        // The factory preset this file is: one of that name whose settings are the factory preset's
        // (an older install's copy, or one copied by hand). The menu lists it once, as the factory
        // preset; a preset of the user's that only shares the name keeps its own place.
        const FactoryPreset* factoryCopyOf = nullptr;
    };

    // Every preset file in the folder, by name in the order a person sorts them, each read through
    // the plug-in's state reader; what cannot be read is listed too, with its reason.
    std::vector<Preset> list (const TorvexProcessor& processor) const;

    // Why the folder cannot be listed, or empty (see presetFolderProblem).
    juce::String folderProblem() const { return presetFolderProblem (folder); }

    // The settings as the plug-in holds them once loaded, each parameter at its own step, are the same.
    static bool sameSettings (const TorvexProcessor& processor, const ParameterValues& a, const ParameterValues& b);

    // The preset's file as the list gives it (presetFileNamed), or a new preset's.
    juce::File fileFor (const juce::String& name) const { return presetFileNamed (folder, name); }
    bool exists (const juce::String& name) const { return fileFor (name).existsAsFile(); }

    // Writes the active slot as the preset, replacing the listed file of that name; the name's rules
    // first. Rename and remove act on a listed file itself, whatever its name's case.
    juce::Result save (const TorvexProcessor& processor, const juce::String& name) const;
    juce::Result rename (const TorvexProcessor& processor, const juce::File& from, const juce::String& to) const;
    juce::Result remove (const juce::File& file) const;

    const juce::File& getFolder() const noexcept { return folder; }

    // The values a preset file holds; none when it is no .vstpreset or the state reader refuses it.
    static std::optional<ParameterValues> read (const TorvexProcessor& processor, const juce::File& file);

private:
    juce::Result
    write (const TorvexProcessor& processor, const juce::String& name, const ParameterValues& values) const;

    juce::File folder;
};

} // namespace torvex
