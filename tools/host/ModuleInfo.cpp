#include "ModuleInfo.h"
#include "Vst3Interfaces.h"

namespace torvex::host
{

// The VST 3 SDK's moduleinfo.json (Contents/Resources of the bundle), from what the loaded module's
// factory reports, so that a host listing the module's classes without loading it reads exactly
// what loading it would give. Class IDs are the TUID's bytes in memory order, as the SDK's own
// tool writes them (in COM's GUID layout on Windows).
juce::var moduleInfoOf (const juce::File& bundle, const FactoryRecord& factory)
{
    auto* flags = new juce::DynamicObject();
    flags->setProperty ("Unicode", (factory.flags & Steinberg::PFactoryInfo::kUnicode) != 0);
    flags->setProperty ("Classes Discardable", (factory.flags & Steinberg::PFactoryInfo::kClassesDiscardable) != 0);
    flags->setProperty ("Component Non Discardable",
                        (factory.flags & Steinberg::PFactoryInfo::kComponentNonDiscardable) != 0);

    auto* factoryInfo = new juce::DynamicObject();
    factoryInfo->setProperty ("Vendor", factory.vendor);
    factoryInfo->setProperty ("URL", factory.url);
    factoryInfo->setProperty ("E-Mail", factory.email);
    factoryInfo->setProperty ("Flags", juce::var (flags));

    juce::String moduleVersion;
    juce::Array<juce::var> classes;

    for (const auto& c : factory.classes)
    {
        if (moduleVersion.isEmpty() && c.category == juce::String (kVstAudioEffectClass))
            moduleVersion = c.version;

        auto* object = new juce::DynamicObject();
        object->setProperty ("CID", c.classId);
        object->setProperty ("Category", c.category);
        object->setProperty ("Name", c.name);
        object->setProperty ("Vendor", c.vendor);
        object->setProperty ("Version", c.version);
        object->setProperty ("SDKVersion", c.sdkVersion);

        if (c.subCategories.isNotEmpty())
        {
            juce::Array<juce::var> subCategories;

            for (const auto& sub : juce::StringArray::fromTokens (c.subCategories, "|", ""))
                subCategories.add (sub);

            object->setProperty ("Sub Categories", subCategories);
        }

        object->setProperty ("Class Flags", static_cast<juce::int64> (c.classFlags));
        object->setProperty ("Cardinality", c.cardinality);
        object->setProperty ("Snapshots", juce::Array<juce::var>());
        classes.add (juce::var (object));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("Name", bundle.getFileNameWithoutExtension());
    root->setProperty ("Version", moduleVersion);
    root->setProperty ("Factory Info", juce::var (factoryInfo));
    root->setProperty ("Compatibility", juce::Array<juce::var>());
    root->setProperty ("Classes", classes);
    return juce::var (root);
}

} // namespace torvex::host
