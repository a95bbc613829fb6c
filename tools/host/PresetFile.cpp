#include "HostCore.h"

#include <cstring>
#include <optional>

namespace torvex::host
{

namespace
{
juce::MemoryBlock presetOf (juce::AudioPluginInstance& instance)
{
    struct PresetReader : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } reader;

    instance.getExtensions (reader);
    return reader.preset;
}

bool restorePreset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    struct PresetWriter : juce::ExtensionsVisitor
    {
        explicit PresetWriter (const juce::MemoryBlock& d)
            : data (d)
        {
        }
        void visitVST3Client (const VST3Client& client) override { accepted = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool accepted = false;
    } writer { preset };

    instance.getExtensions (writer);
    return writer.accepted;
}
} // namespace

juce::Result saveState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    const auto preset = presetOf (instance);

    if (preset.isEmpty())
        return juce::Result::fail ("the plug-in gave no state");

    return writeFileAtomically (file, preset);
}

juce::Result loadState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read state file: " + file.getFullPathName());

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || data.isEmpty())
        return juce::Result::fail ("cannot read state file (unreadable or empty): " + file.getFullPathName());

    const auto before = presetOf (instance);

    if (! restorePreset (instance, data))
        return juce::Result::fail ("not a valid state for this plug-in (.vstpreset expected): " +
                                   file.getFullPathName());

    // JUCE's VST 3 client reports success for any state its plug-in is handed, applied or ignored,
    // and what a plug-in saves back after a restore is its own normal form of the state (values
    // clamped and snapped, missing ones filled in, children reordered), so neither the answer nor
    // a comparison with the file's bytes tells whether it took the state. What does: an applied
    // state replaces every parameter, so restoring it again over different parameter values
    // reads back the same; an ignored one leaves each starting point in place. The second start
    // moves every parameter to the opposite end from the first restore's result.
    const auto afterFirst = presetOf (instance);

    for (auto* parameter : instance.getParameters())
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);

    restorePreset (instance, data);

    if (presetOf (instance) != afterFirst)
    {
        restorePreset (instance, before);
        return juce::Result::fail ("the plug-in refused the state in " + file.getFullPathName() +
                                   " (a well-formed preset whose contents it does not accept)");
    }

    return juce::Result::ok();
}

namespace
{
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

// A .vstpreset: "VST3", a version, the class id (32 characters) and the offset of its chunk list;
// then the chunks; then "List", the chunk count and each chunk's id, offset and size.
juce::Result readComponentState (const juce::MemoryBlock& preset, juce::MemoryBlock& component)
{
    component.reset();
    const auto* bytes = static_cast<const char*> (preset.getData());

    if (preset.getSize() < 48 || std::memcmp (bytes, "VST3", 4) != 0)
        return juce::Result::fail ("not a .vstpreset");

    const auto listOffset = readSize (preset, 40);

    if (! listOffset || *listOffset + 8 > preset.getSize() || std::memcmp (bytes + *listOffset, "List", 4) != 0)
        return juce::Result::fail ("the .vstpreset has no chunk list");

    const auto entries = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + *listOffset + 4));

    for (size_t i = 0; i < entries; ++i)
    {
        const auto entry = *listOffset + 8 + i * 20;

        if (entry + 20 > preset.getSize())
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

} // namespace torvex::host
