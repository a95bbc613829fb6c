#include "HostTestSupport.h"
#include "PresetFile.h"
#include "Render.h"

namespace torvex::host::test
{
namespace
{

// Texts come in the order describeParameters gives, so two lists are equal only if each parameter
// matches at the same position. Differences too small to show in the text go unnoticed.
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
    // Taken from the instance, not from the strings above, so the comparison uses the values as
    // the plug-in itself shows them.
    const auto saved = currentTexts (instance());
    ASSERT_TRUE (saveState (instance(), stateFile.getFile()).wasOk());

    LoadedPlugin fresh;
    ASSERT_TRUE (loadPlugin (bundleFile(), fresh).wasOk());
    // If a new instance already had these values, the equality after loading would prove nothing.
    ASSERT_NE (currentTexts (*fresh.instance), saved) << "the settings must differ from the defaults";

    const auto result = loadState (*fresh.instance, stateFile.getFile());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (currentTexts (*fresh.instance), saved);

    // A restored instance saves what it restored, byte for byte, and a third instance gets the same
    // values from that.
    juce::TemporaryFile again { ".vstpreset" };
    ASSERT_TRUE (saveState (*fresh.instance, again.getFile()).wasOk());
    juce::MemoryBlock first, second;
    ASSERT_TRUE (stateFile.getFile().loadFileAsData (first));
    ASSERT_TRUE (again.getFile().loadFileAsData (second));
    EXPECT_EQ (first, second);

    LoadedPlugin third;
    ASSERT_TRUE (loadPlugin (bundleFile(), third).wasOk());
    ASSERT_TRUE (loadState (*third.instance, again.getFile()).wasOk());
    EXPECT_EQ (currentTexts (*third.instance), saved);
}

// A project with both comparison slots, reopened through the bundle: what is heard is the active
// slot's, exactly as the same settings made by hand sound, and saving again keeps both slots.
TEST_F (HostState, BothComparisonSlotsSurviveAReopenAndTheActiveOneIsHeard)
{
    const juce::String punchBass = R"(<PARAM id="amount" value="50.0"/><PARAM id="mode" value="1.0"/>)"
                                   R"(<PARAM id="output" value="0.0"/><PARAM id="bypass" value="0.0"/>)"
                                   R"(<PARAM id="amountPunch" value="55.0"/><PARAM id="amountAir" value="50.0"/>)"
                                   R"(<PARAM id="amountDense" value="50.0"/><PARAM id="mix" value="100.0"/>)"
                                   R"(<PARAM id="oversampling" value="2.0"/>)";
    const juce::String warmVocal = R"(<PARAM id="amount" value="35.0"/><PARAM id="mode" value="0.0"/>)"
                                   R"(<PARAM id="output" value="0.0"/><PARAM id="bypass" value="0.0"/>)"
                                   R"(<PARAM id="amountPunch" value="50.0"/><PARAM id="amountAir" value="50.0"/>)"
                                   R"(<PARAM id="amountDense" value="50.0"/><PARAM id="mix" value="80.0"/>)"
                                   R"(<PARAM id="oversampling" value="1.0"/>)";

    struct Case
    {
        const char* active;
        juce::String heard, other;
        juce::StringArray settings; // the heard slot made by hand
    };

    const Case cases[] = {
        { "B", punchBass, warmVocal, { "mode=Punch", "amountPunch=55", "mix=100", "output=0", "oversampling=8x" } },
        { "A", warmVocal, punchBass, { "mode=Warm", "amount=35", "mix=80", "output=0", "oversampling=4x" } },
    };

    ASSERT_TRUE (saveState (instance(), stateFile.getFile()).wasOk());
    juce::MemoryBlock template_;
    ASSERT_TRUE (stateFile.getFile().loadFileAsData (template_));
    const auto input = makeTestSignal (2, 24000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.active);
        const auto state = binaryXml (R"(<?xml version="1.0" encoding="UTF-8"?> )"
                                      R"(<BrannowayTorvexState schemaVersion="5">)" +
                                      c.heard + R"(<COMPARISON preset="Mine" edited="0" active=")" + c.active +
                                      R"("><SLOT preset="Other" edited="1">)" + c.other +
                                      "</SLOT></COMPARISON></BrannowayTorvexState>");
        const auto preset = presetWithComponentState (template_, state);
        ASSERT_TRUE (stateFile.getFile().replaceWithData (preset.getData(), preset.getSize()));

        LoadedPlugin reopened, byHand;
        ASSERT_TRUE (loadPlugin (bundleFile(), reopened).wasOk());
        ASSERT_TRUE (loadPlugin (bundleFile(), byHand).wasOk());
        const auto loaded = loadState (*reopened.instance, stateFile.getFile());
        ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
        ASSERT_TRUE (applySettings (*byHand.instance, c.settings).wasOk());
        EXPECT_EQ (currentTexts (*reopened.instance), currentTexts (*byHand.instance));

        juce::AudioBuffer<float> fromProject, fromSettings;
        RenderReport report;
        ASSERT_TRUE (renderBuffer (*reopened.instance, input, 48000.0, {}, fromProject, report).wasOk());
        ASSERT_TRUE (renderBuffer (*byHand.instance, input, 48000.0, {}, fromSettings, report).wasOk());
        ASSERT_EQ (fromProject.getNumSamples(), fromSettings.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (fromProject.getReadPointer (ch),
                                    fromSettings.getReadPointer (ch),
                                    sizeof (float) * static_cast<size_t> (fromProject.getNumSamples())),
                       0)
                << "channel " << ch;

        // Saved again, the state is the one loaded: the other slot and both names included.
        juce::TemporaryFile again { ".vstpreset" };
        ASSERT_TRUE (saveState (*reopened.instance, again.getFile()).wasOk());
        juce::MemoryBlock saved;
        ASSERT_TRUE (again.getFile().loadFileAsData (saved));
        const auto component = componentStateOf (saved);
        ASSERT_GE (component.getSize(), state.getSize());
        EXPECT_EQ (std::memcmp (component.getData(), state.getData(), state.getSize()), 0);
    }
}

TEST_F (HostState, UnreadableOrForeignStateIsRefusedAndChangesNothing)
{
    ASSERT_TRUE (saveState (instance(), stateFile.getFile()).wasOk());
    juce::MemoryBlock valid;
    ASSERT_TRUE (stateFile.getFile().loadFileAsData (valid));

    // Keeps only the first third of the bytes, which loses the chunk list at the end of the file.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 3);
    juce::MemoryBlock foreignClass (valid);
    // XOR with a nonzero value changes the byte whatever it held, and the size and chunk offsets
    // stay as they were, so the class id is the only difference from the valid preset.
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

    // The valid preset was saved before this change, so if the truncated or foreign copy were
    // applied after all, mode and output would move away from these values.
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

// Presets made from one this bundle saved, with the XML of the component state changed; the instance
// is moved to other values first, so that a state it applies shows.
class HostStateVariants : public HostState
{
protected:
    void SetUp() override
    {
        // Must come first: it loads the instance that set and saveState use.
        HostState::SetUp();
        set ({ "mode=Dense", "output=-3.5", "mix=80" });
        ASSERT_TRUE (saveState (instance(), stateFile.getFile()).wasOk());
        ASSERT_TRUE (stateFile.getFile().loadFileAsData (saved));
        const auto component = componentStateOf (saved);
        savedXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
        ASSERT_NE (savedXml, nullptr);
        set ({ "mode=Air", "output=-7.0", "mix=50" });
    }

    juce::String savedText() const { return savedXml->toString (juce::XmlElement::TextFormat().singleLine()); }

    // Wraps the text in JUCE's binary form and puts it in the saved preset in place of the
    // component state. The temporary file lives until loadState has returned. A failed write also
    // returns a failure, but with a different message from a refusal.
    juce::Result load (const juce::String& xmlText)
    {
        const auto preset = presetWithComponentState (saved, binaryXml (xmlText));
        juce::TemporaryFile file { ".vstpreset" };

        if (! file.getFile().replaceWithData (preset.getData(), preset.getSize()))
            return juce::Result::fail ("cannot write " + file.getFile().getFullPathName());

        return loadState (instance(), file.getFile());
    }

    float valueOf (const juce::String& id) { return findParameter (instance(), id)->getValue(); }

    juce::MemoryBlock saved;
    std::unique_ptr<juce::XmlElement> savedXml;
};

// The plug-in keeps its own form of a state (values clamped and snapped, missing ones at their
// defaults, children in host order), so a state it applies need not read back as the file has it.
TEST_F (HostStateVariants, StateThePluginAppliesInItsOwnFormLoads)
{
    struct Case
    {
        const char* label;
        std::function<void (juce::XmlElement&)> edit;
        const char* id;
        float expected; // normalised; below 0 means the parameter's default
    };

    auto paramNamed = [] (juce::XmlElement& root, const char* id) { return root.getChildByAttribute ("id", id); };

    const Case cases[] {
        { "as saved", [] (juce::XmlElement&) {}, "mode", 1.0f },
        { "children reversed",
          [] (juce::XmlElement& root)
          {
              juce::Array<juce::XmlElement*> children;
              // Each child is taken off the front and inserted at index 0, so a, b, c becomes c,
              // b, a. Passing false detaches the child without deleting it; addChildElement then
              // hands ownership back to the root.
              while (auto* child = root.getFirstChildElement())
              {
                  root.removeChildElement (child, false);
                  children.insert (0, child);
              }
              for (auto* child : children)
                  root.addChildElement (child);
          },
          "mode",
          1.0f },
        { "mix beyond its range",
          [&] (juce::XmlElement& root) { paramNamed (root, "mix")->setAttribute ("value", 250.0); },
          "mix",
          1.0f },
        { "mode missing",
          [&] (juce::XmlElement& root) { root.removeChildElement (paramNamed (root, "mode"), true); },
          "mode",
          -1.0f },
    };

    // The normalised form of the output set before saving. No case edits output, so the same value
    // is expected after each load.
    float savedOutput = 0.0f;
    ASSERT_TRUE (parseParameterValue (*findParameter (instance(), "output"), "-3.5", savedOutput).wasOk());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The previous case left the saved output applied, so without this reset a load that did
        // nothing could pass.
        set ({ "mode=Air", "output=-7.0", "mix=50" });
        // Edits a copy, so that one case's changes don't carry over into the next.
        juce::XmlElement edited (*savedXml);
        c.edit (edited);

        const auto result = load (edited.toString (juce::XmlElement::TextFormat().singleLine()));
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const auto expected = c.expected >= 0.0f ? c.expected : findParameter (instance(), c.id)->getDefaultValue();
        EXPECT_NEAR (valueOf (c.id), expected, 1.0e-6f);
        EXPECT_NEAR (valueOf ("output"), savedOutput, 1.0e-6f) << "the rest of the state applies too";
    }
}

// Well-formed XML the plug-in's state screening turns away: JUCE's VST 3 client still answers the
// host with success, so only reading the state back shows it.
TEST_F (HostStateVariants, WellFormedStateThePluginRefusesFailsAndChangesNothing)
{
    // The document type has to stand between the XML declaration and the root element, so the
    // declaration is cut off here and written again in that case.
    const auto body = savedText().fromFirstOccurrenceOf ("?>", false, false).trim();
    const auto tag = savedXml->getTagName();

    struct Case
    {
        const char* label;
        juce::String text;
    };

    juce::XmlElement otherRoot (*savedXml);
    otherRoot.setTagName ("OtherState");

    const Case cases[] {
        { "document type declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE " + tag + ">\n" + body },
        { "comment", body.replaceFirstOccurrenceOf ("<PARAM", "<!-- kept for later --><PARAM") },
        { "other root tag", otherRoot.toString (juce::XmlElement::TextFormat().singleLine()) },
    };

    // One snapshot serves all cases, because a refused load must leave the instance where setup
    // put it.
    const auto before = currentTexts (instance());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Rules out a parse error as the reason for the failure below.
        ASSERT_TRUE (juce::parseXML (c.text) != nullptr) << "the case must be well-formed XML";

        const auto result = load (c.text);
        EXPECT_TRUE (result.failed());
        // Tells a refusal by the plug-in from other failures, such as load being unable to write
        // its file.
        EXPECT_TRUE (result.getErrorMessage().contains ("refused")) << result.getErrorMessage();
        EXPECT_EQ (currentTexts (instance()), before);
    }
}

} // namespace
} // namespace torvex::host::test
