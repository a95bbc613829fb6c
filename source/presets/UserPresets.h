#pragma once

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

    // <base>/Brannoway/Brannoway Torvex, the base being ~/.vst3/presets on Linux, the user's
    // Documents/VST3 Presets on Windows and ~/Library/Audio/Presets on macOS.
    static juce::File defaultFolder();

    static constexpr const char* fileExtension = ".vstpreset";

    struct Preset
    {
        juce::String name;
        juce::File file;
        std::optional<ParameterValues> values; // none: the state reader refuses the file
    };

    // Every preset file in the folder, by name in the order a person sorts them, each read through
    // the plug-in's state reader.
    std::vector<Preset> list (const TorvexProcessor& processor) const;

    juce::File fileFor (const juce::String& name) const;
    bool exists (const juce::String& name) const { return fileFor (name).existsAsFile(); }

    // Writes the active slot as the preset, replacing a file of that name; the name's rules first.
    juce::Result save (const TorvexProcessor& processor, const juce::String& name) const;
    juce::Result rename (const TorvexProcessor& processor, const juce::String& from, const juce::String& to) const;
    juce::Result remove (const juce::String& name) const;

    const juce::File& getFolder() const noexcept { return folder; }

    // The values a preset file holds; none when it is no .vstpreset or the state reader refuses it.
    static std::optional<ParameterValues> read (const TorvexProcessor& processor, const juce::File& file);

private:
    juce::Result
    write (const TorvexProcessor& processor, const juce::String& name, const ParameterValues& values) const;

    juce::File folder;
};

} // namespace torvex
