#include "BundleFactory.h"
#include "HostTestSupport.h"

#include "Vst3Interfaces.h"

namespace torvex::host::test
{
namespace
{

TEST (HostIdentity, DescriptionCarriesNameVendorVersionAndCategory)
{
    LoadedPlugin plugin;
    ASSERT_TRUE (loadPlugin (bundleFile(), plugin).wasOk());

    EXPECT_EQ (plugin.description.name, "Brannoway Torvex");
    EXPECT_EQ (plugin.description.manufacturerName, "Brannoway");
    EXPECT_EQ (plugin.description.version, TORVEX_VERSION);
    EXPECT_TRUE (plugin.description.category.contains ("Fx|Dynamics")) << plugin.description.category;
    EXPECT_FALSE (plugin.description.isInstrument);
    EXPECT_EQ (plugin.instance->getName(), "Brannoway Torvex");
}

TEST (HostIdentity, FactoryRegistersComponentAndControllerWithTheSameIdentity)
{
    FactoryRecord factory;
    const auto result = readFactory (bundleFile(), factory);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (factory.vendor, "Brannoway");
    EXPECT_EQ (factory.url, "");
    EXPECT_EQ (factory.email, "");
    // The whole value is compared, so an extra bit fails too: 17, with bit 1 added, would not
    // pass.
    EXPECT_EQ (factory.flags, 16); // Unicode

    juce::StringArray categories;

    for (const auto& c : factory.classes)
    {
        categories.add (c.category);
        EXPECT_EQ (c.name, "Brannoway Torvex") << c.category;
        // The SDK's kManyInstances, meaning that the number of instances is not limited.
        EXPECT_EQ (c.cardinality, 0x7fffffff) << c.category;
        // Fatal, because the vendor, version, flags, SDK version and sub-categories checked below
        // belong to the SDK's PClassInfo2 and are absent from the plain PClassInfo.
        ASSERT_TRUE (c.hasInfo2) << c.category;
        EXPECT_EQ (c.vendor, "Brannoway") << c.category;
        EXPECT_EQ (c.version, TORVEX_VERSION) << c.category;
        EXPECT_EQ (c.classFlags, 0u) << c.category;
        // The SDK the module was built with; JUCE 7.0.5 carries 3.7.2, so only the major line is fixed.
        EXPECT_TRUE (c.sdkVersion.startsWith ("VST 3.7")) << c.sdkVersion;
        // Comparing with the first class makes all classes agree on the full string, where the
        // check above fixes just its start.
        EXPECT_EQ (c.sdkVersion, factory.classes.front().sdkVersion);
    }

    // With no classes registered the loop above would pass without checking anything; these two
    // lines fail in that case.
    EXPECT_TRUE (categories.contains ("Audio Module Class")) << categories.joinIntoString (", ");
    EXPECT_TRUE (categories.contains ("Component Controller Class")) << categories.joinIntoString (", ");

    for (const auto& c : factory.classes)
    {
        // A compatibility class may be absent, but if one is registered its sub-categories must be
        // empty.
        const auto expected = c.category == "Plugin Compatibility Class" ? "" : "Fx|Dynamics";
        EXPECT_EQ (c.subCategories, expected) << c.category;
    }
}

struct ExpectedParameter
{
    const char* stringId;
    const char* name;
    const char* defaultText;
    int steps; // 0: continuous as the host sees it
    bool bypass;
};

// A row's position is the parameter index the host must report, so moving a row changes what is
// tested.
constexpr ExpectedParameter expectedParameters[] {
    { "amount", "Warm Amount", "50.0", 0, false },
    { "mode", "Character", "Warm", 4, false },
    { "output", "Output", "2.0", 0, false },
    { "bypass", "Bypass", "Off", 2, true },
    { "amountPunch", "Punch Amount", "50.0", 0, false },
    { "amountAir", "Air Amount", "50.0", 0, false },
    { "amountDense", "Dense Amount", "50.0", 0, false },
    { "mix", "Dry/Wet", "50.0", 0, false },
    { "oversampling", "Oversampling", "4x", 4, false },
};

TEST_F (HostedPlugin, HostSeesTheNineParametersInOrder)
{
    const auto parameters = describeParameters (instance());
    // Fatal, since the loop uses one index for both lists and would read past the shorter one.
    ASSERT_EQ (parameters.size(), std::size (expectedParameters));

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        const auto& seen = parameters[i];
        SCOPED_TRACE (expected.stringId);

        // JUCE's VST 3 client: the string id's hash with the top bit cleared.
        const auto hash = static_cast<juce::uint32> (juce::String (expected.stringId).hashCode()) & 0x7fffffffu;
        // The id is compared as decimal text. Casting before masking keeps negative hashes usable:
        // -1 becomes 0xffffffff and then 2147483647, the highest id the mask can give.
        EXPECT_EQ (seen.vst3Id, juce::String (hash));
        EXPECT_EQ (seen.index, static_cast<int> (i));
        EXPECT_EQ (seen.name, expected.name);
        EXPECT_EQ (seen.defaultText, expected.defaultText);
        // Nothing has been set yet, so the current text must still be the default.
        EXPECT_EQ (seen.currentText, expected.defaultText);
        EXPECT_EQ (seen.isBypass, expected.bypass);

        // For a continuous parameter the discrete flag decides, and the step count is just printed
        // when that fails.
        if (expected.steps == 0)
        {
            EXPECT_FALSE (seen.discrete) << seen.numSteps;
        }
        else
        {
            EXPECT_EQ (seen.numSteps, expected.steps);
        }
    }
}

TEST_F (HostedPlugin, SettingsTakeRealUnitsAndChoiceTextsAndRefuseBadValues)
{
    set ({ "mode=punch", "output=-3.5", "oversampling=16x", "bypass=on", "mix=0" });

    const auto parameters = describeParameters (instance());
    // Indices follow expectedParameters. Choice texts are accepted in another case and read back
    // in their own spelling (punch gives Punch), while mix=0 reads back with one decimal.
    EXPECT_EQ (parameters[1].currentText, "Punch");
    EXPECT_EQ (parameters[2].currentText, "-3.5");
    EXPECT_EQ (parameters[3].currentText, "On");
    EXPECT_EQ (parameters[7].currentText, "0.0");
    EXPECT_EQ (parameters[8].currentText, "16x");

    // Numbers too high and too low, text and nothing in place of a number, an unknown choice, an
    // unknown id, and a setting without an equals sign. Each is applied alone, so one refusal
    // cannot hide another.
    const char* const refused[] { "output=6.1", "output=-18.5", "mix=abc", "mix=", "mode=Loud", "nothing=1", "mix" };

    for (const auto* setting : refused)
        EXPECT_TRUE (applySettings (instance(), { setting }).failed()) << setting;

    // Output is read back because two refused settings named it; a value clamped to the nearest
    // limit would show here.
    EXPECT_EQ (describeParameters (instance())[2].currentText, "-3.5") << "a refused value must change nothing";
}

struct LayoutExpectation
{
    const char* label;
    bool accepted;
};

// "disabled->stereo": JUCE's VST 3 client lets a host enable and disable buses at will
// (activateBus always succeeds and the arrangement keeps the last enabled layout), so a
// VST 3 host sees it accepted although the processor's own layout check refuses it.
constexpr LayoutExpectation layoutExpectations[] {
    { "mono->mono", true },    { "stereo->stereo", true },   { "mono->stereo", false },
    { "stereo->mono", false }, { "disabled->stereo", true }, { "5.1->5.1", false },
};

TEST_F (HostedPlugin, LayoutsAcceptedThroughTheVst3Path)
{
    const auto cases = layoutCases();
    ASSERT_EQ (cases.size(), std::size (layoutExpectations));

    for (size_t i = 0; i < cases.size(); ++i)
    {
        // Compares the label characters, not the pointers, so a reordered case list stops the test
        // before a case meets another's expectation.
        ASSERT_STREQ (cases[i].label, layoutExpectations[i].label);
        EXPECT_EQ (acceptsLayout (instance(), cases[i]), layoutExpectations[i].accepted) << cases[i].label;
    }
}

TEST_F (HostedPlugin, DisabledInputGivesSilenceNotGarbage)
{
    auto layout = instance().getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (instance().setBusesLayout (layout));
    prepareInstance (instance(), 48000.0, 256);

    // Filled with a signal on purpose: a processor that left the buffer untouched would fail the
    // silence check.
    auto buffer = makeTestSignal (2, 256);
    juce::MidiBuffer midi;

    // The buffer is not refilled between blocks, so the check sees what the fourth one left, 1024
    // samples after the start.
    for (int block = 0; block < 4; ++block)
        instance().processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    instance().releaseResources();
}

struct LatencyCase
{
    double sampleRate;
    int blockSize;
    const char* oversampling;
};

constexpr LatencyCase latencyCases[] {
    { 48000.0, 512, "4x" },
    { 44100.0, 64, "Off" },
    { 96000.0, 1024, "16x" },
    { 48000.0, 33, "8x" },
};

// The 16x path's filter latency is the plug-in's for every factor, at every rate and block size.
TEST_F (HostedPlugin, LatencyIsZeroBeforePrepareAndSixtySevenAfter)
{
    EXPECT_EQ (instance().getLatencySamples(), 0);
    // Asks the component itself, while the line above reads the value JUCE holds; both must start
    // at 0.
    EXPECT_EQ (queryComponentLatency (instance()), 0);

    for (const auto& c : latencyCases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.blockSize) + ", " + c.oversampling);
        // Oversampling changes before each prepare, so the 67 is measured with the new factor
        // already chosen.
        set ({ juce::String ("oversampling=") + c.oversampling });
        EXPECT_EQ (prepareInstance (instance(), c.sampleRate, c.blockSize), 67);
        EXPECT_EQ (instance().getLatencySamples(), 67) << "JUCE's cached latency after the restart notification";
        instance().releaseResources();
    }
}

TEST_F (HostedPlugin, ReportsTailProgramsAndEditor)
{
    EXPECT_DOUBLE_EQ (instance().getTailLengthSeconds(), 0.1);
    EXPECT_TRUE (instance().hasEditor());
    EXPECT_FALSE (instance().acceptsMidi());
    EXPECT_FALSE (instance().producesMidi());
    // JUCE's VST 3 hosting lists programs only for more than one program.
    EXPECT_EQ (instance().getNumPrograms(), 0);
}

// A host that reads the component's program list (IUnitInfo), as the SDK's validator does, finds
// one program with a name.
TEST_F (HostedPlugin, TheOneProgramIsNamedDefaultInTheComponentsProgramList)
{
    // Keeps the raw component pointer without taking a reference. It stays null unless
    // getExtensions reports a VST 3 client, which the assertion after the call catches.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { pointer = client.getIComponentPtr(); }
        void* pointer = nullptr;
    } finder;

    instance().getExtensions (finder);
    ASSERT_NE (finder.pointer, nullptr);
    auto* component = static_cast<Steinberg::Vst::IComponent*> (finder.pointer);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    // Must come before getProgramName, which needs the list's id from this record.
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    // The SDK's 16-bit characters are reinterpreted as JUCE's UTF-16 type of the same width. The
    // array starts zeroed, so a shorter name ends in a terminator.
    EXPECT_EQ (
        juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
        "Default");
    // Gives back the reference that queryInterface added.
    units->release();
}

} // namespace
} // namespace torvex::host::test
