#include "HostCore.h"

#if defined(__GNUC__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wpedantic"
    #pragma GCC diagnostic ignored "-Wshadow"
    #pragma GCC diagnostic ignored "-Wsign-conversion"
    #pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
    #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#if defined(__GNUC__)
    #pragma GCC diagnostic pop
#endif

#if JUCE_WINDOWS
    #include <windows.h>
#else
    #include <dlfcn.h>
    #include <sys/utsname.h>
#endif

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace torvex::host
{

namespace
{

juce::String fromFixedString (const char* text, size_t capacity)
{
    return juce::String::fromUTF8 (text, static_cast<int> (strnlen (text, capacity))).trim();
}

juce::String hexOf (const Steinberg::TUID& id)
{
    return juce::String::toHexString (id, static_cast<int> (sizeof (Steinberg::TUID)), 0).toUpperCase();
}

juce::String lastLoadError()
{
#if JUCE_WINDOWS
    return "Windows error " + juce::String (static_cast<juce::int64> (GetLastError()));
#else
    return juce::String (dlerror());
#endif
}

} // namespace

juce::File moduleBinaryOf (const juce::File& bundle)
{
#if JUCE_WINDOWS
    // The 64-bit Windows module keeps the bundle's own name inside Contents/x86_64-win.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#else
    struct utsname machine
    {
    };
    const juce::String machineName = uname (&machine) == 0 ? juce::String (machine.machine) : juce::String ("x86_64");

    return bundle.getChildFile ("Contents")
        .getChildFile (machineName + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
#endif
}

juce::Result checkBundle (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        return juce::Result::fail ("no such file or folder: " + path);

    if (! bundle.isDirectory() || ! bundle.hasFileExtension (".vst3"))
        return juce::Result::fail ("not a VST 3 bundle (expected a folder named *.vst3): " + path);

    const auto binary = moduleBinaryOf (bundle);

    if (! binary.existsAsFile())
        return juce::Result::fail ("not a VST 3 bundle: module binary missing at " +
                                   binary.getRelativePathFrom (bundle));

    return juce::Result::ok();
}

juce::Result readFactory (const juce::File& bundle, FactoryRecord& record)
{
    if (auto check = checkBundle (bundle); check.failed())
        return check;

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*) ();

    juce::DynamicLibrary library;

    if (! library.open (moduleBinaryOf (bundle).getFullPathName()))
        return juce::Result::fail ("cannot load the module binary: " + lastLoadError());

    auto entry = reinterpret_cast<EntryFunction> (library.getFunction ("ModuleEntry"));
    auto exit = reinterpret_cast<ExitFunction> (library.getFunction ("ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (library.getFunction ("GetPluginFactory"));

    if (getFactory == nullptr)
        return juce::Result::fail ("the module exports no GetPluginFactory");

    if (entry != nullptr && ! entry (library.getNativeHandle()))
        return juce::Result::fail ("the module's ModuleEntry failed");

    auto* factory = getFactory();

    if (factory == nullptr)
    {
        if (exit != nullptr)
            exit();

        return juce::Result::fail ("the module returned no plug-in factory");
    }

    Steinberg::PFactoryInfo factoryInfo;

    if (factory->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
    {
        record.vendor = fromFixedString (factoryInfo.vendor, sizeof (factoryInfo.vendor));
        record.url = fromFixedString (factoryInfo.url, sizeof (factoryInfo.url));
        record.email = fromFixedString (factoryInfo.email, sizeof (factoryInfo.email));
        record.flags = factoryInfo.flags;
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

    record.classes.clear();

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        ClassRecord classRecord;
        Steinberg::PClassInfo info;

        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk)
            continue;

        classRecord.category = fromFixedString (info.category, sizeof (info.category));
        classRecord.name = fromFixedString (info.name, sizeof (info.name));
        classRecord.classId = hexOf (info.cid);
        classRecord.cardinality = info.cardinality;

        Steinberg::PClassInfo2 info2;

        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            classRecord.hasInfo2 = true;
            classRecord.subCategories = fromFixedString (info2.subCategories, sizeof (info2.subCategories));
            classRecord.vendor = fromFixedString (info2.vendor, sizeof (info2.vendor));
            classRecord.version = fromFixedString (info2.version, sizeof (info2.version));
            classRecord.sdkVersion = fromFixedString (info2.sdkVersion, sizeof (info2.sdkVersion));
            classRecord.classFlags = info2.classFlags;
        }

        record.classes.push_back (classRecord);
    }

    if (factory2 != nullptr)
        factory2->release();

    factory->release();

    if (exit != nullptr)
        exit();

    return juce::Result::ok();
}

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

juce::Result loadPlugin (const juce::File& bundle, LoadedPlugin& plugin, double sampleRate, int blockSize)
{
    if (auto check = checkBundle (bundle); check.failed())
        return check;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
#if JUCE_WINDOWS
    // JUCE 7.0.5's Windows VST 3 hosting loads the module DLL itself, not the bundle folder.
    format.findAllTypesForFile (found, moduleBinaryOf (bundle).getFullPathName());
#else
    format.findAllTypesForFile (found, bundle.getFullPathName());
#endif

    if (found.isEmpty())
        return juce::Result::fail ("the bundle registers no audio effect class: " + bundle.getFullPathName());

    plugin.description = *found.getFirst();

    juce::String error;
    plugin.instance = format.createInstanceFromDescription (plugin.description, sampleRate, blockSize, error);

    if (plugin.instance == nullptr)
        return juce::Result::fail ("cannot create an instance: " +
                                   (error.isEmpty() ? juce::String ("unknown reason") : error));

    return juce::Result::ok();
}

juce::uint32 vst3IdForStringId (const juce::String& stringId)
{
    return static_cast<juce::uint32> (stringId.hashCode()) & 0x7fffffffu;
}

std::vector<ParameterRecord> describeParameters (juce::AudioPluginInstance& instance)
{
    std::vector<ParameterRecord> records;
    const auto* bypass = instance.getBypassParameter();

    for (auto* parameter : instance.getParameters())
    {
        ParameterRecord record;
        record.index = parameter->getParameterIndex();
        record.name = parameter->getName (256);
        record.defaultText = parameter->getText (parameter->getDefaultValue(), 256);
        record.currentText = parameter->getCurrentValueAsText();
        record.numSteps = parameter->getNumSteps();
        record.discrete = parameter->isDiscrete();
        record.isBypass = parameter == bypass;

        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            record.vst3Id = hosted->getParameterID();

        records.push_back (record);
    }

    return records;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& key)
{
    const auto hashedId = juce::String (vst3IdForStringId (key));
    juce::AudioProcessorParameter* byName = nullptr;

    for (auto* parameter : instance.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto id = hosted->getParameterID();

            if (id == key || id == hashedId)
                return parameter;
        }

        if (byName == nullptr && parameter->getName (256).equalsIgnoreCase (key))
            byName = parameter;
    }

    return byName;
}

namespace
{

bool parseStrictNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    value = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

} // namespace

juce::Result
parseParameterValue (const juce::AudioProcessorParameter& parameter, const juce::String& text, float& normalised)
{
    const auto name = parameter.getName (256);
    const auto numSteps = parameter.getNumSteps();
    const bool continuous = numSteps <= 1 || numSteps >= juce::AudioProcessor::getDefaultNumParameterSteps();

    if (! continuous)
    {
        juce::StringArray choices;

        for (int step = 0; step < numSteps; ++step)
        {
            const auto value = static_cast<float> (step) / static_cast<float> (numSteps - 1);
            const auto choice = parameter.getText (value, 256);
            choices.add (choice);

            if (choice.equalsIgnoreCase (text.trim()))
            {
                normalised = value;
                return juce::Result::ok();
            }
        }

        return juce::Result::fail ("invalid value \"" + text + "\" for " + name + ": expected one of " +
                                   choices.joinIntoString (", "));
    }

    double value = 0.0;

    if (! parseStrictNumber (text, value))
        return juce::Result::fail ("invalid value \"" + text + "\" for " + name + ": not a number");

    // The host learns a parameter's range only from the texts at its two ends.
    double minimum = 0.0;
    double maximum = 0.0;

    if (! parseStrictNumber (parameter.getText (0.0f, 256), minimum) ||
        ! parseStrictNumber (parameter.getText (1.0f, 256), maximum))
        return juce::Result::fail (name + " does not show its range as numbers");

    const auto tolerance = 1.0e-9 * std::max (1.0, std::abs (maximum - minimum));

    if (value < minimum - tolerance || value > maximum + tolerance)
        return juce::Result::fail ("value " + text.trim() + " out of range for " + name + " (" +
                                   parameter.getText (0.0f, 256) + " to " + parameter.getText (1.0f, 256) + ")");

    normalised = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text.trim()));
    return juce::Result::ok();
}

juce::Result applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings)
{
    for (const auto& setting : settings)
    {
        const auto equals = setting.indexOfChar ('=');

        if (equals <= 0)
            return juce::Result::fail ("bad setting \"" + setting + "\": expected ID=VALUE");

        const auto key = setting.substring (0, equals).trim();
        auto* parameter = findParameter (instance, key);

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter id \"" + key + "\"");

        float normalised = 0.0f;

        if (auto parsed = parseParameterValue (*parameter, setting.substring (equals + 1), normalised); parsed.failed())
            return parsed;

        parameter->setValueNotifyingHost (normalised);
    }

    return juce::Result::ok();
}

int queryComponentLatency (juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { pointer = client.getIComponentPtr(); }
        void* pointer = nullptr;
    } finder;

    instance.getExtensions (finder);
    auto* component = static_cast<Steinberg::Vst::IComponent*> (finder.pointer);

    if (component == nullptr)
        return instance.getLatencySamples();

    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) !=
            Steinberg::kResultOk ||
        processor == nullptr)
        return instance.getLatencySamples();

    const auto latency = static_cast<int> (processor->getLatencySamples());
    processor->release();
    return latency;
}

int prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int settleMs)
{
    instance.prepareToPlay (sampleRate, blockSize);
    const auto latency = queryComponentLatency (instance);
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (settleMs);

    while (instance.getLatencySamples() != latency && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return latency;
}

std::vector<LayoutCase> layoutCases()
{
    return {
        { "mono->mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { "stereo->stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { "mono->stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
        { "stereo->mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
        { "disabled->stereo", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo() },
        { "5.1->5.1", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1() },
    };
}

bool acceptsLayout (juce::AudioPluginInstance& instance, const LayoutCase& layoutCase)
{
    if (instance.getBusCount (true) < 1 || instance.getBusCount (false) < 1)
        return false;

    auto layout = instance.getBusesLayout();
    layout.inputBuses.getReference (0) = layoutCase.input;
    layout.outputBuses.getReference (0) = layoutCase.output;

    // The plug-in is asked through setBusArrangements; the instance must not be active then.
    instance.releaseResources();
    return instance.checkBusesLayoutSupported (layout);
}

juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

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

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());

    return juce::Result::ok();
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const auto canonicalA = std::filesystem::weakly_canonical (a.getFullPathName().toStdString(), error);

    if (error)
        return a == b;

    const auto canonicalB = std::filesystem::weakly_canonical (b.getFullPathName().toStdString(), error);

    if (error)
        return a == b;

    return canonicalA == canonicalB;
}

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
