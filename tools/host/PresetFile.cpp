#include "PresetFile.h"
#include "files/FileWrites.h"
#include "presets/VstPresetFormat.h"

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

} // namespace torvex::host
