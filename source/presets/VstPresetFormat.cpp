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

} // namespace torvex
