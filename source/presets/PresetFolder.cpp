#include "PresetFolder.h"

#include "presets/PresetNames.h"
#include "presets/VstPresetFormat.h"

#include <algorithm>
#include <filesystem>

namespace torvex
{

namespace
{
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

    // The name as listed finds nothing: it was removed meanwhile, or its bytes are in no encoding
    // (a name in UTF-8 is what every other path here assumes).
    if (! fs::exists (linkStatus))
        return "cannot be found under its name (a name in no valid encoding, or the file was removed meanwhile)";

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

// JUCE's check of UTF-8 lets through overlong forms (C0 80 for a NUL) and surrogates, which its
// strings then miscount.
bool isShortestForm (juce::juce_wchar character, size_t length)
{
    return character != 0 && (character < 0xd800 || character > 0xdfff) && character <= 0x10ffff &&
           juce::CharPointer_UTF8::getBytesRequiredFor (character) == length;
}

const std::string presetExtension (".vstpreset");

// In any case, byte by byte: the rest of the name need not be text.
bool endsWithExtension (const std::string& name, const std::string& extension)
{
    return name.size() > extension.size() &&
           std::equal (
               extension.rbegin(),
               extension.rend(),
               name.rbegin(),
               [] (char wanted, char given)
               { return wanted == (given >= 'A' && given <= 'Z' ? static_cast<char> (given - 'A' + 'a') : given); });
}

// What the listing looks at: every name that ends in the extension, in any case, but hidden ones.
bool isListed (const std::string& fileName)
{
    return ! fileName.empty() && fileName.front() != '.' && endsWithExtension (fileName, presetExtension);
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

juce::String nameAsText (const std::string& bytes)
{
    std::string valid;
    size_t at = 0;

    while (at < bytes.size())
    {
        const auto lead = static_cast<unsigned char> (bytes[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;

        if (length != 0 && at + length <= bytes.size() &&
            juce::CharPointer_UTF8::isValidString (bytes.data() + at, static_cast<int> (length)) &&
            isShortestForm (*juce::CharPointer_UTF8 (bytes.data() + at), length))
        {
            valid.append (bytes, at, length);
            at += length;
        }
        else
        {
            valid += "\xef\xbf\xbd";
            ++at;
        }
    }

    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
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
    namespace fs = std::filesystem;
    std::vector<PresetFileContents> entries;
    std::error_code error;

    // Listed with the standard library, which gives each name's bytes as they are on disk: a name
    // that is no UTF-8 is told apart here rather than turned into some other name.
    for (fs::directory_iterator item (pathOf (folder), error), end; ! error && item != end; item.increment (error))
    {
        const auto bytes = item->path().filename().u8string();

        if (! isListed (bytes))
            continue;

        const auto fileName = nameAsText (bytes);

        if (fileName.toStdString() == bytes)
            entries.push_back (readPresetFile (presetFileIn (folder, fileName)));
        else
            entries.push_back ({ fileName.dropLastCharacters (static_cast<int> (presetExtension.size())),
                                 presetFileIn (folder, fileName),
                                 {},
                                 "its name is not UTF-8 text, so the file cannot be opened by it" });
    }

    std::sort (entries.begin(),
               entries.end(),
               [] (const PresetFileContents& first, const PresetFileContents& second)
               { return first.name.compareNatural (second.name) < 0; });
    return entries;
}

juce::String presetFolderProblem (const juce::File& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status (pathOf (folder), error);

    if (status.type() == fs::file_type::not_found)
        return {};

    if (! fs::is_directory (status))
        return "it is not a folder";

    fs::directory_iterator opened (pathOf (folder), error);
    return error ? "it cannot be read: " + juce::String (error.message()) : juce::String();
}

juce::File presetFileNamed (const juce::File& folder, const juce::String& name)
{
    namespace fs = std::filesystem;
    const auto usual = presetFileIn (folder, name + juce::String (presetExtension));

    if (usual.exists())
        return usual;

    const auto stem = name.toStdString();
    std::error_code error;

    for (fs::directory_iterator item (pathOf (folder), error), end; ! error && item != end; item.increment (error))
    {
        const auto bytes = item->path().filename().u8string();

        if (bytes.size() == stem.size() + presetExtension.size() && bytes.compare (0, stem.size(), stem) == 0 &&
            isListed (bytes))
            return presetFileIn (folder, nameAsText (bytes));
    }

    return usual;
}

juce::File presetFileIn (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

const FactoryPreset* factoryPresetNamed (const juce::String& name)
{
    for (const auto& preset : factoryPresets)
        if (name == preset.name)
            return &preset;

    return nullptr;
}

bool isFactoryName (const juce::String& name)
{
    return name == defaultPresetName || factoryPresetNamed (name) != nullptr;
}

} // namespace torvex
