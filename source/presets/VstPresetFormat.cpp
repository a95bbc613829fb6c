#include "VstPresetFormat.h"

#include <cstring>
#include <optional>

namespace torvex
{

namespace
{
constexpr int formatVersion = 1;
constexpr size_t headerBytes = 48;
constexpr size_t classIdChars = 32;
constexpr size_t listEntryBytes = 20;
constexpr const char* temporaryExtension = ".partial";

std::optional<size_t> readSize (const juce::MemoryBlock& data, size_t offset)
{
    if (offset + 8 > data.getSize())
        return std::nullopt;

    const auto value = static_cast<juce::int64> (
        juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (data.getData()) + offset));

    if (value < 0)
        return std::nullopt;

    return static_cast<size_t> (value);
}
} // namespace

juce::MemoryBlock makeVstPreset (const juce::String& classId, const juce::MemoryBlock& component)
{
    jassert (static_cast<size_t> (classId.length()) == classIdChars);

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (formatVersion);
    out.write (classId.toRawUTF8(), classIdChars);
    out.writeInt64 (static_cast<juce::int64> (headerBytes + component.getSize()));
    out.write (component.getData(), component.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (static_cast<juce::int64> (headerBytes));
    out.writeInt64 (static_cast<juce::int64> (component.getSize()));
    return out.getMemoryBlock();
}

juce::Result readComponentState (const juce::MemoryBlock& preset, juce::MemoryBlock& component)
{
    component.reset();
    const auto* bytes = static_cast<const char*> (preset.getData());

    if (preset.getSize() < headerBytes || std::memcmp (bytes, "VST3", 4) != 0)
        return juce::Result::fail ("not a .vstpreset");

    const auto listOffset = readSize (preset, 8 + classIdChars);

    if (! listOffset || *listOffset + 8 > preset.getSize() || std::memcmp (bytes + *listOffset, "List", 4) != 0)
        return juce::Result::fail ("the .vstpreset has no chunk list");

    const auto entries = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + *listOffset + 4));

    for (size_t i = 0; i < entries; ++i)
    {
        const auto entry = *listOffset + 8 + i * listEntryBytes;

        if (entry + listEntryBytes > preset.getSize())
            break;

        if (std::memcmp (bytes + entry, "Comp", 4) != 0)
            continue;

        const auto offset = readSize (preset, entry + 4);
        const auto size = readSize (preset, entry + 12);

        if (! offset || ! size || *offset > preset.getSize() || *size > preset.getSize() - *offset)
            return juce::Result::fail ("the .vstpreset's component chunk runs past its end");

        component.replaceAll (bytes + *offset, *size);
        return juce::Result::ok();
    }

    return juce::Result::fail ("the .vstpreset has no component state");
}

juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    // Named so that nothing takes it for the target's kind of file while it is written: hidden by its
    // leading dot where a dot hides (not on Windows), and ending in its own extension, not the
    // target's, so that no listing of *.vstpreset (the plug-in's own, a host's browser) shows a save in
    // progress on any platform.
    juce::TemporaryFile temporary (
        target,
        target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + "-" +
                                                                 juce::String::toHexString (juce::Random().nextInt()),
                                                             temporaryExtension,
                                                             false));

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " +
                                       stream.getStatus().getErrorMessage());

        if (! stream.write (data.getData(), data.getSize()))
            return juce::Result::fail ("cannot write " + target.getFullPathName());

        stream.flush();

        if (stream.getStatus().failed())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " +
                                       stream.getStatus().getErrorMessage());
    }

    // A write cut short by the file system (a full disk, a size limit) is not an error to
    // FileOutputStream, which reports only failed calls; the size tells.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (data.getSize()))
        return juce::Result::fail ("cannot write " + target.getFullPathName() +
                                   ": the file system took only part of it");

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());

    return juce::Result::ok();
}

} // namespace torvex
