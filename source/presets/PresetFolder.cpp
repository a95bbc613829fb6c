#include "PresetFolder.h"

#include "presets/PresetNames.h"
#include "presets/VstPresetFormat.h"

#include <algorithm>
#include <filesystem>

namespace torvex
{

namespace
{
constexpr const char* presetWildcard = "*.vstpreset";

std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

// Why the entry is no file the plug-in may read, from what the file system says of it alone; empty
// when it is a regular file (or a link to one) of a preset's size.
juce::String entryProblem (const juce::File& file)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto path = pathOf (file);
    const auto linkStatus = fs::symlink_status (path, error);
    const auto status = fs::status (path, error);

    if (fs::is_symlink (linkStatus) && ! fs::exists (status))
        return "a link that leads nowhere (its target is missing or the links loop)";

    if (fs::is_directory (status))
        return "a folder, not a preset file";

    if (! fs::is_regular_file (status))
        return "not a file but a device, pipe or socket";

    const auto size = static_cast<juce::int64> (fs::file_size (path, error));

    if (error)
        return "cannot be read: " + juce::String (error.message());

    if (size > maxPresetFileBytes)
        return "too large for a preset: " + juce::File::descriptionOfSizeInBytes (size) + " (a preset is at most " +
               juce::File::descriptionOfSizeInBytes (maxPresetFileBytes) + ")";

    return {};
}

// Reads at most one byte more than a preset may hold, so a file that grows after it was looked at
// is still refused rather than read whole.
juce::String readWhole (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return "cannot be read: " + stream.getStatus().getErrorMessage();

    if (stream.readIntoMemoryBlock (bytes, maxPresetFileBytes + 1) > static_cast<size_t> (maxPresetFileBytes))
        return "too large for a preset (a preset is at most " +
               juce::File::descriptionOfSizeInBytes (maxPresetFileBytes) + ")";

    if (stream.getStatus().failed())
        return "cannot be read: " + stream.getStatus().getErrorMessage();

    return {};
}

} // namespace

PresetFileContents readPresetFile (const juce::File& file)
{
    PresetFileContents entry { file.getFileNameWithoutExtension(), file, {}, entryProblem (file) };

    if (entry.problem.isEmpty())
        entry.problem = presetNameProblem (entry.name);

    juce::MemoryBlock bytes;

    if (entry.problem.isEmpty())
        entry.problem = readWhole (file, bytes);

    if (entry.problem.isEmpty())
        if (const auto read = readComponentState (bytes, entry.component); read.failed())
            entry.problem = read.getErrorMessage();

    return entry;
}

juce::File userPresetFolder()
{
#if JUCE_WINDOWS
    const auto base = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
#elif JUCE_MAC
    const auto base = juce::File ("~/Library/Audio/Presets");
#else
    const auto base = juce::File ("~/.vst3/presets");
#endif
    return base.getChildFile ("Brannoway").getChildFile ("Brannoway Torvex");
}

std::vector<PresetFileContents> readPresetFolder (const juce::File& folder)
{
    std::vector<PresetFileContents> entries;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                   false,
                                                   presetWildcard,
                                                   juce::File::FollowSymlinks::no))
        entries.push_back (readPresetFile (file));

    std::sort (entries.begin(),
               entries.end(),
               [] (const PresetFileContents& first, const PresetFileContents& second)
               { return first.name.compareNatural (second.name) < 0; });
    return entries;
}

const FactoryPreset* factoryPresetNamed (const juce::String& name)
{
    for (const auto& preset : factoryPresets)
        if (name == preset.name)
            return &preset;

    return nullptr;
}

} // namespace torvex
