#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace torvex::host
{

// One class as the module's factory registers it (PClassInfo, PClassInfo2 where offered).
struct ClassRecord
{
    juce::String category;
    juce::String subCategories;
    juce::String name;
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;
    juce::String classId; // 32 hex digits, in the byte order of the TUID
    int cardinality = 0;
    juce::uint32 classFlags = 0;
    bool hasInfo2 = false;
};

struct FactoryRecord
{
    juce::String vendor;
    juce::String url;
    juce::String email;
    int flags = 0;
    std::vector<ClassRecord> classes;
};

// The module binary inside a bundle: Contents/<machine>-linux/<bundle name>.so.
juce::File moduleBinaryOf (const juce::File& bundle);

// Fails with a one-line reason unless the path is a VST 3 bundle folder with its module binary.
juce::Result checkBundle (const juce::File& bundle);

// Opens the module on its own (entry, factory, exit) to read what the factory carries; JUCE's
// PluginDescription drops the SDK version and the classes that are not audio effects.
juce::Result readFactory (const juce::File& bundle, FactoryRecord& record);

} // namespace torvex::host
