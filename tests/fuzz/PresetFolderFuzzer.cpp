// Arbitrary bytes as a folder of other people's presets: files of any content (raw, or a state
// wrapped in a well-formed .vstpreset), folders, links (to other entries, to themselves) and
// presets the plug-in wrote, under names of any bytes. The folder is listed as the editor lists it:
// every entry named *.vstpreset is there exactly once, either with settings inside every range or
// with a reason, and a preset the plug-in wrote under a valid name always reads back.

#include "FuzzJuceHost.h"
#include "presets/PresetFolder.h"
#include "presets/PresetNames.h"
#include "presets/UserPresets.h"
#include "presets/VstPresetFormat.h"
#include "processor/TorvexProcessor.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace torvex;

void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "preset folder fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

// The fuzzer's input, read front to back; past its end every read gives zero.
struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }

    std::string bytes (size_t count)
    {
        count = std::min (count, size - std::min (at, size));
        std::string taken (reinterpret_cast<const char*> (data + at), count);
        at += count;
        return taken;
    }
};

enum Kind
{
    rawFile,
    wrappedState,
    folder,
    symbolicLink,
    writtenPreset,
    numKinds
};

// tmpfs where there is one, so that each input costs no disk.
juce::File scratchFolder()
{
    const juce::File shm ("/dev/shm");
    const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return base.getChildFile ("torvex-fuzz-presets-" + juce::String (static_cast<int> (::getpid())));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return -1;

    static TorvexProcessor processor;
    static const auto root = scratchFolder();
    // JUCE's directory iterator reads past a name that is no UTF-8; the standard library's does not.
    std::error_code ignored;
    std::filesystem::remove_all (root.getFullPathName().toStdString(), ignored);
    root.createDirectory();

    Input input { data, size };
    const auto entries = static_cast<size_t> (1 + input.byte() % 8);
    std::vector<std::string> names;
    std::map<std::string, Kind> finalKinds; // what each name holds once every entry is made

    for (size_t i = 0; i < entries && ! input.done(); ++i)
    {
        const auto kind = static_cast<Kind> (input.byte() % numKinds);
        auto name = input.bytes (input.byte() % 24);

        for (auto& c : name)
            if (c == '/' || c == '\0')
                c = '_';

        if (input.byte() % 4 != 0)
            name += ".vstpreset";

        if (name.empty() || name == "." || name == "..")
            continue;

        const auto path = root.getFullPathName().toStdString() + "/" + name;
        ::unlink (path.c_str());
        ::rmdir (path.c_str());
        bool made = false;

        if (kind == rawFile || kind == wrappedState)
        {
            const auto length = static_cast<size_t> (input.byte()) | (static_cast<size_t> (input.byte() % 16) << 8);
            const auto content = input.bytes (length);
            juce::MemoryBlock bytes (content.data(), content.size());

            if (kind == wrappedState)
                bytes = makeVstPreset (TorvexProcessor::vst3ClassId(), bytes);

            if (auto* out = std::fopen (path.c_str(), "wb"))
            {
                made = std::fwrite (bytes.getData(), 1, bytes.getSize(), out) == bytes.getSize();
                made = std::fclose (out) == 0 && made;
            }
        }
        else if (kind == folder)
        {
            made = ::mkdir (path.c_str(), 0755) == 0;
        }
        else if (kind == symbolicLink)
        {
            // To an entry made earlier, to a later one or to itself.
            const auto target = input.byte() % (names.size() + 1);
            made = ::symlink (target < names.size() ? names[target].c_str() : name.c_str(), path.c_str()) == 0;
        }
        else
        {
            ParameterValues values;

            for (const auto& spec : parameterTable)
            {
                const auto& range = processor.parameterHandles[spec.parameter].getNormalisableRange();
                values[spec.parameter] =
                    range.snapToLegalValue (range.convertFrom0to1 (static_cast<float> (input.byte()) / 255.0f));
            }

            const auto bytes = makeVstPreset (TorvexProcessor::vst3ClassId(), processor.presetState ("fuzz", values));

            if (auto* out = std::fopen (path.c_str(), "wb"))
            {
                made = std::fwrite (bytes.getData(), 1, bytes.getSize(), out) == bytes.getSize();
                made = std::fclose (out) == 0 && made;
            }
        }

        if (made)
        {
            names.push_back (name);
            finalKinds[name] = kind;
        }
        else
        {
            finalKinds.erase (name);
        }
    }

    const UserPresets presets (root);
    const auto listed = presets.list (processor);
    std::map<juce::String, int> seen;

    for (const auto& preset : listed)
    {
        if (preset.values.has_value() == preset.problem.isNotEmpty())
            fail ("an entry is neither readable nor given a reason:", preset.name);

        if (preset.factoryCopyOf != nullptr && ! preset.values.has_value())
            fail ("an unreadable entry taken for a factory preset:", preset.name);

        if (preset.values.has_value())
        {
            for (const auto& spec : parameterTable)
            {
                const auto& range = processor.parameterHandles[spec.parameter].getNormalisableRange();
                const auto value = (*preset.values)[spec.parameter];

                if (! std::isfinite (value) || value < range.start || value > range.end)
                    fail ("a listed preset's setting is outside its range:", preset.name);
            }
        }

        // Names that are no UTF-8 may show alike; every other name is listed once.
        if (! preset.file.getFileName().containsChar (0xfffd))
            ++seen[preset.file.getFileName()];
    }

    size_t expected = 0;

    for (const auto& [name, kind] : finalKinds)
    {
        auto suffix = name.size() > 10 ? name.substr (name.size() - 10) : std::string();

        for (auto& c : suffix)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));

        if (name.front() == '.' || suffix != ".vstpreset")
            continue;

        ++expected;

        const auto fileName = nameAsText (name);

        if (kind != writtenPreset || fileName.toStdString() != name)
            continue;

        if (presetNameProblem (fileName.dropLastCharacters (10)).isEmpty())
        {
            const auto found =
                std::find_if (listed.begin(),
                              listed.end(),
                              [&] (const UserPresets::Preset& p) { return p.file.getFileName() == fileName; });

            if (found == listed.end())
                fail ("a preset the plug-in wrote is not listed:", fileName);

            if (! found->values.has_value())
                fail ("a preset the plug-in wrote does not read back:", fileName + ": " + found->problem);
        }
    }

    if (listed.size() != expected)
        fail ("the listing does not hold each preset entry once:",
              juce::String (listed.size()) + " listed, " + juce::String (expected) + " made");

    for (const auto& [fileName, count] : seen)
        if (count != 1)
            fail ("an entry listed twice:", fileName);

    return 0;
}
