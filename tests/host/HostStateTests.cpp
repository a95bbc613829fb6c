#include "HostTestSupport.h"

namespace torvex::host::test
{
namespace
{

juce::StringArray currentTexts (juce::AudioPluginInstance& instance)
{
    juce::StringArray texts;

    for (const auto& p : describeParameters (instance))
        texts.add (p.currentText);

    return texts;
}

class HostState : public HostedPlugin
{
protected:
    juce::TemporaryFile stateFile { ".vstpreset" };
};

TEST_F (HostState, StateSavedByOneInstanceRestoresInAFreshOne)
{
    set ({ "amount=12.3",
           "mode=Dense",
           "output=-3.5",
           "bypass=on",
           "amountPunch=80",
           "amountAir=0",
           "amountDense=99.9",
           "mix=100",
           "oversampling=16x" });
    const auto saved = currentTexts (instance());
    ASSERT_TRUE (saveState (instance(), stateFile.getFile()).wasOk());

    LoadedPlugin fresh;
    ASSERT_TRUE (loadPlugin (bundleFile(), fresh).wasOk());
    ASSERT_NE (currentTexts (*fresh.instance), saved) << "the settings must differ from the defaults";

    const auto result = loadState (*fresh.instance, stateFile.getFile());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (currentTexts (*fresh.instance), saved);

    // A restored instance saves what it restored: a third instance gets the same values from it.
    // (Not the same bytes: a fresh instance lists its PARAM children in the parameter tree's own
    // order, a restored one in host order, and the order carries no meaning.)
    juce::TemporaryFile again { ".vstpreset" };
    ASSERT_TRUE (saveState (*fresh.instance, again.getFile()).wasOk());
    LoadedPlugin third;
    ASSERT_TRUE (loadPlugin (bundleFile(), third).wasOk());
    ASSERT_TRUE (loadState (*third.instance, again.getFile()).wasOk());
    EXPECT_EQ (currentTexts (*third.instance), saved);
}

TEST_F (HostState, UnreadableOrForeignStateIsRefusedAndChangesNothing)
{
    ASSERT_TRUE (saveState (instance(), stateFile.getFile()).wasOk());
    juce::MemoryBlock valid;
    ASSERT_TRUE (stateFile.getFile().loadFileAsData (valid));

    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 3);
    juce::MemoryBlock foreignClass (valid);
    static_cast<char*> (foreignClass.getData())[10] ^= 0x5a; // inside the class id after "VST3" and the version

    struct Case
    {
        const char* label;
        juce::MemoryBlock data;
    };

    const Case cases[] {
        { "empty", {} },
        { "text", juce::MemoryBlock ("hello, not a preset", 19) },
        { "truncated", truncated },
        { "other class id", foreignClass },
    };

    set ({ "mode=Air", "output=-7.0" });
    const auto before = currentTexts (instance());

    for (const auto& c : cases)
    {
        juce::TemporaryFile bad { ".vstpreset" };
        ASSERT_TRUE (bad.getFile().replaceWithData (c.data.getData(), c.data.getSize()));
        EXPECT_TRUE (loadState (instance(), bad.getFile()).failed()) << c.label;
        EXPECT_EQ (currentTexts (instance()), before) << c.label;
    }

    EXPECT_TRUE (loadState (instance(), juce::File ("/nonexistent/state.vstpreset")).failed());
}

} // namespace
} // namespace torvex::host::test
