#include "BundleFactory.h"
#include "Vst3Interfaces.h"

#if JUCE_WINDOWS
    #include <windows.h>
#else
    #include <dlfcn.h>
    #include <sys/utsname.h>
#endif

namespace torvex::host
{

namespace
{

// The factory's texts are fixed arrays that may be filled to the last byte with no terminator, so
// the length is capped at the array's size.
juce::String fromFixedString (const char* text, size_t capacity)
{
    return juce::String::fromUTF8 (text, static_cast<int> (strnlen (text, capacity))).trim();
}

// Taking the array by reference keeps its size; as a plain parameter it would decay to a pointer.
// Group size 0 leaves out spaces, so 16 bytes give 32 digits.
juce::String hexOf (const Steinberg::TUID& id)
{
    return juce::String::toHexString (id, static_cast<int> (sizeof (Steinberg::TUID)), 0).toUpperCase();
}

// Call it straight after the failure: a later system call can replace the Windows code, and
// dlerror clears its message once read.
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
    // The folder follows the running machine: Name.vst3 on x86_64 gives
    // Contents/x86_64-linux/Name.so. If uname fails, x86_64 is assumed.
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

    // The message gives the path relative to the bundle, which shows the architecture folder that
    // was expected.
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

    // Its destructor unloads the module on every return path, so nothing from the factory may be
    // used after this function.
    juce::DynamicLibrary library;

    if (! library.open (moduleBinaryOf (bundle).getFullPathName()))
        return juce::Result::fail ("cannot load the module binary: " + lastLoadError());

    auto entry = reinterpret_cast<EntryFunction> (library.getFunction ("ModuleEntry"));
    auto exit = reinterpret_cast<ExitFunction> (library.getFunction ("ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (library.getFunction ("GetPluginFactory"));

    // Only this export is required; a missing ModuleEntry or ModuleExit is tolerated and its call
    // skipped.
    if (getFactory == nullptr)
        return juce::Result::fail ("the module exports no GetPluginFactory");

    // ModuleExit is not called here, as it pairs with an entry that succeeded.
    if (entry != nullptr && ! entry (library.getNativeHandle()))
        return juce::Result::fail ("the module's ModuleEntry failed");

    auto* factory = getFactory();

    if (factory == nullptr)
    {
        // The entry has succeeded or was absent by now, so leaving early still needs the matching
        // exit.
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

    // Stays null when the factory lacks the newer interface, and the classes then get their basic
    // details only.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

    record.classes.clear();

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        ClassRecord classRecord;
        Steinberg::PClassInfo info;

        // A class that cannot be read is skipped, so positions in the record can differ from
        // factory indices: if index 1 of three fails, index 2 is stored second.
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

    // queryInterface handed out a reference of its own, released separately from the factory's.
    // Both must go while the module is still loaded, because release runs the module's code.
    if (factory2 != nullptr)
        factory2->release();

    factory->release();

    if (exit != nullptr)
        exit();

    return juce::Result::ok();
}

} // namespace torvex::host
