#include "BundleFactory.h"
#include "HostTestSupport.h"

namespace torvex::host::test
{
namespace
{

// The build writes Contents/Resources/moduleinfo.json from the module's factory; a host that reads
// it instead of loading the module must learn exactly what loading it tells.
juce::var readModuleInfo()
{
    const auto file = bundleFile().getChildFile ("Contents/Resources/moduleinfo.json");
    // Fatal assertions need a void function, so failures are recorded with EXPECT and a void var
    // may still be returned. Indexing one yields further void values, which callers meet as empty
    // strings or a null array.
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    juce::var parsed;
    const auto result = juce::JSON::parse (file.loadFileAsString(), parsed);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return parsed;
}

// Returns the first entry with this id, or null if there is none or "Classes" is no array. The
// pointer leads into the array held by info, so info must outlive it.
const juce::var* findClass (const juce::var& info, const juce::String& classId)
{
    if (const auto* classes = info["Classes"].getArray())
        for (const auto& c : *classes)
            if (c["CID"].toString() == classId)
                return &c;

    return nullptr;
}

TEST (HostModuleInfo, ListsEveryClassTheLoadedFactoryRegistersWithTheSameFields)
{
    FactoryRecord factory;
    const auto result = readFactory (bundleFile(), factory);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto info = readModuleInfo();
    ASSERT_TRUE (info.isObject());

    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    // If class ids are distinct, equal counts plus a match for each factory class also rule out
    // extra JSON entries.
    EXPECT_EQ (classes->size(), static_cast<int> (factory.classes.size()));

    for (const auto& c : factory.classes)
    {
        const auto* listed = findClass (info, c.classId);
        ASSERT_NE (listed, nullptr) << c.category << " " << c.classId;
        const auto& entry = *listed;
        EXPECT_EQ (entry["Category"].toString(), c.category);
        EXPECT_EQ (entry["Name"].toString(), c.name);
        EXPECT_EQ (entry["Vendor"].toString(), c.vendor);
        EXPECT_EQ (entry["Version"].toString(), c.version);
        EXPECT_EQ (entry["SDKVersion"].toString(), c.sdkVersion);
        // Widened to 64 bits so that a set top bit compares as 2147483648 and not as a negative
        // number.
        EXPECT_EQ (static_cast<juce::int64> (entry["Class Flags"]), static_cast<juce::int64> (c.classFlags));
        EXPECT_EQ (static_cast<int> (entry["Cardinality"]), c.cardinality);
        ASSERT_TRUE (entry["Snapshots"].isArray()) << c.category;

        // The JSON lists sub-categories one by one where the factory has a single string: "Fx" and
        // "Dynamics" join to "Fx|Dynamics", and an empty list gives the empty string.
        juce::StringArray subCategories;
        if (const auto* list = entry["Sub Categories"].getArray())
            for (const auto& sub : *list)
                subCategories.add (sub.toString());

        EXPECT_EQ (subCategories.joinIntoString ("|"), c.subCategories) << c.category;
    }

    const auto& factoryInfo = info["Factory Info"];
    EXPECT_EQ (factoryInfo["Vendor"].toString(), factory.vendor);
    EXPECT_EQ (factoryInfo["URL"].toString(), factory.url);
    EXPECT_EQ (factoryInfo["E-Mail"].toString(), factory.email);
    // The JSON spells out single bits of the flags as booleans: a value of 16 means true here and
    // false for the next two.
    EXPECT_EQ (static_cast<bool> (factoryInfo["Flags"]["Unicode"]), (factory.flags & 16) != 0);
    EXPECT_EQ (static_cast<bool> (factoryInfo["Flags"]["Classes Discardable"]), (factory.flags & 1) != 0);
    EXPECT_EQ (static_cast<bool> (factoryInfo["Flags"]["Component Non Discardable"]), (factory.flags & 8) != 0);
    EXPECT_TRUE (info["Compatibility"].isArray());
}

TEST (HostModuleInfo, NamesTheModuleAsTheHostLoadsIt)
{
    LoadedPlugin plugin;
    ASSERT_TRUE (loadPlugin (bundleFile(), plugin).wasOk());
    const auto info = readModuleInfo();

    EXPECT_EQ (info["Name"].toString(), bundleFile().getFileNameWithoutExtension());
    EXPECT_EQ (info["Version"].toString(), plugin.description.version);
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), plugin.description.manufacturerName);

    // The class a host inserts: its name and sub-categories as JUCE's scan reports them.
    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    const auto effect =
        std::find_if (classes->begin(),
                      classes->end(),
                      [] (const juce::var& c) { return c["Category"].toString() == "Audio Module Class"; });
    // Fatal, because the iterator is dereferenced below.
    ASSERT_NE (effect, classes->end());
    EXPECT_EQ ((*effect)["Name"].toString(), plugin.description.name);
    EXPECT_TRUE (plugin.description.category.contains ((*effect)["Sub Categories"][0].toString()))
        << plugin.description.category;
}

TEST (HostModuleInfo, IsWrittenAfterTheModuleItDescribes)
{
    // A module rebuilt without its moduleinfo.json would leave hosts listing stale classes.
    const auto info = bundleFile().getChildFile ("Contents/Resources/moduleinfo.json");
    const auto module = moduleBinaryOf (bundleFile());
    // JUCE reports time zero for a missing file, so without this check an absent module would
    // count as older and pass.
    ASSERT_TRUE (module.existsAsFile());
    ASSERT_TRUE (info.existsAsFile());
    // Equal times are accepted, as both files can be written within one tick of the file system's
    // clock.
    EXPECT_GE (info.getLastModificationTime(), module.getLastModificationTime());
}

} // namespace
} // namespace torvex::host::test
