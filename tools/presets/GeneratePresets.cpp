// Build step: writes the factory presets through the built VST 3 module. Each preset is the state
// the module saves after its settings are applied to a fresh instance, as a .vstpreset, and the
// same state bytes as an LV2 preset inside the LV2 bundle, listed in its manifest.
//
// usage: torvex-presets VST3_BUNDLE VST3_PRESET_DIR LV2_BUNDLE LV2_URI

#include "EditorCapture.h"
#include "HostedParameters.h"
#include "PluginLoader.h"
#include "PresetFile.h"
#include "PresetSettings.h"
#include "files/FileWrites.h"
#include "presets/Presets.h"
#include "presets/VstPresetFormat.h"

#include <iostream>

namespace
{

using namespace torvex;
using namespace torvex::host;

// What the build adds to the manifest JUCE's LV2 helper writes starts at this line, so that a
// rerun replaces it rather than adding a second copy.
const char* const manifestMarker = "# Factory presets, written by the build from source/processor/Presets.h";

struct Failure
{
    juce::String message;
};

void check (const juce::Result& result)
{
    if (result.failed())
        throw Failure { result.getErrorMessage() };
}

juce::String fileStem (const FactoryPreset& preset)
{
    return juce::String (preset.name).replaceCharacter (' ', '-');
}

juce::String presetUri (const juce::String& pluginUri, const FactoryPreset& preset)
{
    return pluginUri + ":preset:" + fileStem (preset).toLowerCase();
}

juce::int64 readInt64 (const juce::MemoryBlock& data, size_t offset)
{
    if (offset + 8 > data.getSize())
        throw Failure { "the .vstpreset is cut short" };

    return static_cast<juce::int64> (
        juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (data.getData()) + offset));
}

// JUCE's VST 3 client appends its private data to the plug-in's state (eight zero bytes, the
// private data, its size and "JUCEPrivateData"); its LV2 client stores the plug-in's state alone.
// Both give the plug-in the same bytes on restore.
juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& componentState)
{
    const juce::String magic ("JUCEPrivateData");
    const auto magicSize = static_cast<size_t> (magic.length());
    const auto size = componentState.getSize();
    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (size < magicSize + 16 || juce::String (bytes + size - magicSize, magicSize) != magic)
        throw Failure { "the component state does not end in JUCE's private data" };

    const auto privateSize = static_cast<size_t> (readInt64 (componentState, size - magicSize - 8));

    if (privateSize + magicSize + 16 > size)
        throw Failure { "the component state's private data is larger than the state" };

    return { bytes, size - magicSize - 8 - privateSize - 8 };
}

void writeText (const juce::File& file, const juce::String& text)
{
    juce::MemoryBlock data (text.toRawUTF8(), text.getNumBytesAsUTF8());
    check (writeFileAtomically (file, data));
}

const char* const turtlePrefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

juce::String presetHeader (const juce::String& pluginUri, const FactoryPreset& preset)
{
    return "<" + presetUri (pluginUri, preset) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + pluginUri +
           "> ;\n    rdfs:label \"" + preset.name + "\" ;\n";
}

void writeLv2Presets (const juce::File& lv2Bundle,
                      const juce::String& pluginUri,
                      const std::vector<juce::MemoryBlock>& states)
{
    // The two state keys JUCE's LV2 client uses, declared so that the bundle's data is complete.
    juce::String index (turtlePrefixes);
    index << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n"
          << "<" << pluginUri << ":StateString>\n    a rdf:Property ;\n    rdfs:label \"state\" ;\n"
          << "    rdfs:comment \"The plug-in's whole state, the same bytes its VST 3 module saves.\" .\n\n"
          << "<" << pluginUri << ":Program>\n    a rdf:Property ;\n    rdfs:label \"program\" ;\n"
          << "    rdfs:comment \"A program index; the one program, Default, restores the defaults.\" .\n\n";
    juce::String manifestEntries;

    for (size_t i = 0; i < factoryPresets.size(); ++i)
    {
        const auto& preset = factoryPresets[i];
        const auto fileName = fileStem (preset) + ".ttl";

        // JUCE's LV2 client keeps the plug-in's state under <URI>:StateString as its own base64 text.
        writeText (lv2Bundle.getChildFile (fileName),
                   turtlePrefixes + presetHeader (pluginUri, preset) + "    state:state [\n        <" + pluginUri +
                       ":StateString> \"" + states[i].toBase64Encoding() + "\"\n    ] .\n");

        index << presetHeader (pluginUri, preset) << "    rdfs:comment \"" << preset.use << "\" .\n\n";
        manifestEntries << presetHeader (pluginUri, preset) << "    rdfs:seeAlso <presets.ttl> , <" << fileName
                        << "> .\n\n";
    }

    writeText (lv2Bundle.getChildFile ("presets.ttl"), index);

    const auto manifestFile = lv2Bundle.getChildFile ("manifest.ttl");
    auto manifest = manifestFile.loadFileAsString();

    if (manifest.isEmpty())
        throw Failure { "no manifest.ttl in " + lv2Bundle.getFullPathName() };

    if (manifest.contains (manifestMarker))
        manifest = manifest.upToFirstOccurrenceOf (manifestMarker, false, false);

    if (! manifest.contains ("@prefix pset:") || ! manifest.contains ("@prefix rdfs:"))
        throw Failure { "manifest.ttl lacks the pset: or rdfs: prefix it is expected to declare" };

    writeText (manifestFile, manifest.trimEnd() + "\n\n" + manifestMarker + "\n\n" + manifestEntries);
}

// JUCE writes the vendor's web address and e-mail as IRIs even when they are empty, and an empty
// IRI is the Turtle file itself: hosts would list the plug-in's data file as its author's address.
void dropEmptyVendorAddresses (const juce::File& lv2Bundle)
{
    const auto dsp = lv2Bundle.getChildFile ("dsp.ttl");
    juce::StringArray lines;
    lines.addLines (dsp.loadFileAsString());

    if (lines.isEmpty())
        throw Failure { "no dsp.ttl in " + lv2Bundle.getFullPathName() };

    lines.removeString ("\t\tfoaf:homepage <> ;");
    lines.removeString ("\t\tfoaf:mbox <> ;");
    writeText (dsp, lines.joinIntoString ("\n"));
}

int run (const juce::StringArray& args)
{
    if (args.size() != 4)
        throw Failure { "usage: torvex-presets VST3_BUNDLE VST3_PRESET_DIR LV2_BUNDLE LV2_URI" };

    const juce::File vst3Bundle (args[0]);
    const juce::File vst3PresetDir (args[1]);
    const juce::File lv2Bundle (args[2]);
    const auto pluginUri = args[3];

    if (! vst3PresetDir.createDirectory())
        throw Failure { "cannot create " + vst3PresetDir.getFullPathName() };

    std::vector<juce::MemoryBlock> states;

    for (const auto& preset : factoryPresets)
    {
        // A fresh instance each time, so every parameter the preset does not set is at its default.
        LoadedPlugin plugin;
        check (loadPlugin (vst3Bundle, plugin));

        juce::StringArray settings;
        for (const auto& setting : presetSettings (preset))
            settings.add (setting);

        check (applySettings (*plugin.instance, settings));

        const auto file = vst3PresetDir.getChildFile (juce::String (preset.name) + ".vstpreset");
        check (saveState (*plugin.instance, file));

        juce::MemoryBlock written;
        if (! file.loadFileAsData (written))
            throw Failure { "cannot read back " + file.getFullPathName() };

        juce::MemoryBlock component;
        check (readComponentState (written, component));
        states.push_back (pluginStateOf (component));
    }

    writeLv2Presets (lv2Bundle, pluginUri, states);
    dropEmptyVendorAddresses (lv2Bundle);
    std::cout << "torvex-presets: " << factoryPresets.size() << " presets written to "
              << vst3PresetDir.getFullPathName() << " and " << lv2Bundle.getFullPathName() << std::endl;
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    initialiseHostProcess();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "torvex-presets: " << failure.message << std::endl;
        return 1;
    }
}
