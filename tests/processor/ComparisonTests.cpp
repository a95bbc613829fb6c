#include "PresetSettings.h"
#include "presets/PresetNames.h"
#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

#include <map>

namespace torvex::testing
{
namespace
{

void expectValues (const TorvexProcessor& processor, const ParameterValues& expected)
{
    // A 0.1 grid value held in float sits up to about 4e-6 from its decimal at 100.
    const auto values = processor.currentValues();

    for (const auto& spec : parameterTable)
        EXPECT_NEAR (values[spec.parameter], expected[spec.parameter], 1.0e-4f) << spec.id;
}

juce::MemoryBlock saveState (TorvexProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restoreState (TorvexProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                   static_cast<int> (blob.getSize()) - 9);
}

juce::MemoryBlock blobOf (const juce::String& text)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), blob);
    return blob;
}

juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock blob;
    EXPECT_TRUE (juce::File (TORVEX_PROCESSOR_TEST_DATA).getChildFile (name).loadFileAsData (blob)) << name;
    return blob;
}

// A on "Warm Vocal" edited to settingsA, B holding settingsB under "Dense Bass Weight", B active.
void setUpBothSlots (TorvexProcessor& processor)
{
    processor.presets.loadPreset ("Warm Vocal", processor.valuesOf (factoryPresets[1]));
    setParameters (processor, settingsA);
    processor.presets.selectSlot (Slot::b);
    processor.presets.loadPreset ("Dense Bass Weight", settingsB);
}

TEST (Comparison, NewInstanceShowsTheUneditedDefaultOnAAndSavesTheStateAsBefore)
{
    TorvexProcessor processor;
    EXPECT_EQ (processor.presets.getPresetName(), "Default");
    EXPECT_FALSE (processor.presets.isPresetEdited());
    EXPECT_EQ (processor.presets.getActiveSlot(), Slot::a);

    // Edits alone add nothing to the state: it holds only the parameters, as before.
    setParameters (processor, settingsA);
    EXPECT_TRUE (processor.presets.isPresetEdited());
    EXPECT_FALSE (textOf (saveState (processor)).contains ("COMPARISON"));
}

TEST (Comparison, SwitchingChangesEachDifferingParameterOnceInsideItsGesture)
{
    TorvexProcessor processor;
    setParameters (processor, settingsA);

    // The first switch finds B a copy of A: nothing changes.
    {
        GestureWatch watch (processor);
        processor.presets.selectSlot (Slot::b);
        EXPECT_TRUE (watch.changes.empty());
    }

    setParameters (processor, settingsB);
    GestureWatch watch (processor);
    processor.presets.selectSlot (Slot::a);
    expectValues (processor, settingsA);
    EXPECT_EQ (watch.changes.size(), numParameters);

    for (const auto& [index, count] : watch.changes)
        EXPECT_EQ (count, 1) << "parameter " << index;

    EXPECT_EQ (watch.outsideGestures, 0);

    processor.presets.selectSlot (Slot::b);
    expectValues (processor, settingsB);
    processor.presets.selectSlot (Slot::b); // already active: stays
    expectValues (processor, settingsB);
}

// A host may save while a switch sends out its changes (answering the first of them, say): what it
// saves is the slot being switched to, whole, with the other slot whole beside it.
TEST (Comparison, AStateSavedHalfwayThroughASwitchHoldsWholeSlots)
{
    struct SaveOnFirstChange : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int, float) override
        {
            if (saved.isEmpty())
                processor->getStateInformation (saved);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::MemoryBlock saved;
    };

    TorvexProcessor processor;
    setParameters (processor, settingsA);
    processor.presets.selectSlot (Slot::b);
    setParameters (processor, settingsB);

    SaveOnFirstChange listener;
    processor.addListener (&listener);
    processor.presets.selectSlot (Slot::a);
    processor.removeListener (&listener);
    ASSERT_FALSE (listener.saved.isEmpty());

    TorvexProcessor reopened;
    restoreState (reopened, listener.saved);
    EXPECT_EQ (reopened.presets.getActiveSlot(), Slot::a);
    expectValues (reopened, settingsA);
    reopened.presets.selectSlot (Slot::b);
    expectValues (reopened, settingsB);
}

TEST (Comparison, EachSlotKeepsItsPresetAndItsEditedMark)
{
    TorvexProcessor processor;
    setUpBothSlots (processor);
    EXPECT_EQ (processor.presets.getPresetName(), "Dense Bass Weight");
    EXPECT_FALSE (processor.presets.isPresetEdited());

    processor.presets.selectSlot (Slot::a);
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Vocal");
    EXPECT_TRUE (processor.presets.isPresetEdited());

    // Turning the edited values back to the preset's clears the mark.
    processor.presets.loadPreset ("Warm Vocal", processor.valuesOf (factoryPresets[1]));
    EXPECT_FALSE (processor.presets.isPresetEdited());
    setParameter (processor, ParameterIds::mix, 10.0f);
    EXPECT_TRUE (processor.presets.isPresetEdited());
    setParameter (processor, ParameterIds::mix, factoryPresets[1].mixPercent);
    EXPECT_FALSE (processor.presets.isPresetEdited());
}

TEST (Comparison, CopiesGoEitherWay)
{
    TorvexProcessor processor;
    setUpBothSlots (processor); // B active

    processor.presets.copyInactiveToActive(); // A into B
    expectValues (processor, settingsA);
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Vocal");
    EXPECT_TRUE (processor.presets.isPresetEdited());

    processor.presets.loadPreset ("Dense Bass Weight", settingsB);
    processor.presets.copyActiveToInactive(); // B into A
    processor.presets.selectSlot (Slot::a);
    expectValues (processor, settingsB);
    EXPECT_EQ (processor.presets.getPresetName(), "Dense Bass Weight");
    EXPECT_FALSE (processor.presets.isPresetEdited());
}

TEST (Comparison, BothSlotsRoundTripThroughTheStateByteForByte)
{
    TorvexProcessor processor;
    setUpBothSlots (processor);
    const auto blob = saveState (processor);

    TorvexProcessor reopened;
    restoreState (reopened, blob);
    EXPECT_EQ (reopened.presets.getActiveSlot(), Slot::b);
    expectValues (reopened, settingsB);
    EXPECT_EQ (reopened.presets.getPresetName(), "Dense Bass Weight");
    EXPECT_FALSE (reopened.presets.isPresetEdited());
    EXPECT_EQ (saveState (reopened), blob);

    reopened.presets.selectSlot (Slot::a);
    expectValues (reopened, settingsA);
    EXPECT_EQ (reopened.presets.getPresetName(), "Warm Vocal");
    EXPECT_TRUE (reopened.presets.isPresetEdited());

    // Well inside the reader's limit of 128 markup openings: the declaration, two sets of nine
    // parameters, and the root, the comparison and its slot, opened and closed.
    const auto text = textOf (blob);
    EXPECT_EQ (text.length() - text.removeCharacters ("<").length(), 25);
}

// Written by the build before the comparison existed: Punch at 72.5 %, Air Amount 12.3 %, Dry/Wet
// 64 %, Output -3.5 dB, 8x.
TEST (Comparison, AStateFromBeforeLoadsWithBEqualToAAndSavesBackTheSameBytes)
{
    const auto before = fixture ("state-before-comparison.bin");
    const auto expected = defaultValuesWith ({ { Parameter::character, 1.0f },
                                               { Parameter::output, -3.5f },
                                               { Parameter::punchAmount, 72.5f },
                                               { Parameter::airAmount, 12.3f },
                                               { Parameter::mix, 64.0f },
                                               { Parameter::oversampling, 2.0f } });

    TorvexProcessor processor;
    setUpBothSlots (processor);
    restoreState (processor, before);
    expectValues (processor, expected);
    EXPECT_EQ (processor.presets.getActiveSlot(), Slot::a);
    EXPECT_EQ (processor.presets.getPresetName(), "Default");
    EXPECT_TRUE (processor.presets.isPresetEdited()); // it differs from the defaults
    EXPECT_EQ (saveState (processor), before);

    processor.presets.selectSlot (Slot::b);
    expectValues (processor, expected);
}

// Written by this build: B active holding settingsB under "Dense Bass Weight", A holding settingsA
// under an edited "Warm Vocal". Earlier versions read the root's PARAM children only; so does the
// reader here once the comparison is taken out, and both give B.
TEST (Comparison, AStateFromThisBuildGivesEarlierReadersTheActiveSlot)
{
    const auto stored = fixture ("state-with-comparison.bin");
    TorvexProcessor processor;
    restoreState (processor, stored);
    EXPECT_EQ (processor.presets.getActiveSlot(), Slot::b);
    expectValues (processor, settingsB);
    processor.presets.selectSlot (Slot::a);
    expectValues (processor, settingsA);
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Vocal");

    auto xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), static_cast<int> (stored.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->deleteAllChildElementsWithTagName ("COMPARISON");
    juce::MemoryBlock withoutComparison;
    juce::AudioProcessor::copyXmlToBinary (*xml, withoutComparison);

    TorvexProcessor earlier;
    restoreState (earlier, withoutComparison);
    expectValues (earlier, settingsB);
    EXPECT_EQ (earlier.presets.getActiveSlot(), Slot::a);
}

TEST (Comparison, TheFixtureIsWhatThisBuildWrites)
{
    TorvexProcessor processor;
    setUpBothSlots (processor);
    EXPECT_EQ (saveState (processor), fixture ("state-with-comparison.bin"));
}

TEST (Comparison, ADamagedComparisonRefusesTheWholeState)
{
    const juce::String params = R"(<PARAM id="mix" value="20"/>)";
    const juce::String slot = R"(<PARAM id="mix" value="30"/>)";

    for (const auto* comparison :
         { R"(<COMPARISON active="C" preset="Default" edited="0"/>)",
           R"(<COMPARISON preset="Default" edited="0"/>)",
           R"(<COMPARISON active="A" preset="a/b" edited="0"/>)",
           R"(<COMPARISON active="A" preset="" edited="0"/>)",
           R"(<COMPARISON active="A" preset="Default" edited="2"/>)",
           R"(<COMPARISON active="A" preset="Default" edited="0" user="yes"/>)",
           R"(<COMPARISON active="A" preset="Default" edited="0"><SLOT preset="CON" edited="0"/></COMPARISON>)",
           R"(<COMPARISON active="A" preset="Default" edited="0"><SLOT preset="B" edited="0">)"
           R"(<PARAM id="mix" value="nan"/></SLOT></COMPARISON>)" })
    {
        TorvexProcessor processor;
        setUpBothSlots (processor);
        restoreState (
            processor,
            blobOf (R"(<BrannowayTorvexState schemaVersion="5">)" + params + comparison + "</BrannowayTorvexState>"));
        expectValues (processor, settingsB);
        EXPECT_EQ (processor.presets.getPresetName(), "Dense Bass Weight") << comparison;
    }

    TorvexProcessor processor;
    restoreState (processor,
                  blobOf (R"(<BrannowayTorvexState schemaVersion="5">)" + params +
                          R"(<COMPARISON active="A" preset="Mine" edited="1"><SLOT preset="Other" edited="0">)" + slot +
                          "</SLOT></COMPARISON></BrannowayTorvexState>"));
    EXPECT_EQ (processor.presets.getPresetName(), "Mine");
    EXPECT_TRUE (processor.presets.isPresetEdited());
    EXPECT_NEAR (processor.parameters.getRawParameterValue (ParameterIds::mix)->load(), 20.0f, 1.0e-4f);
    processor.presets.selectSlot (Slot::b);
    EXPECT_NEAR (processor.parameters.getRawParameterValue (ParameterIds::mix)->load(), 30.0f, 1.0e-4f);
    EXPECT_EQ (processor.presets.getPresetName(), "Other");
    EXPECT_FALSE (processor.presets.isPresetEdited());
}

// The values the editor loads for a factory preset are the ones the build wrote into its file.
TEST (Comparison, FactoryPresetValuesMatchTheirSettings)
{
    for (const auto& preset : factoryPresets)
    {
        TorvexProcessor fromSettings;

        for (const auto& setting : presetSettings (preset))
            applySetting (fromSettings, setting);

        TorvexProcessor loaded;
        loaded.presets.loadPreset (preset.name, loaded.valuesOf (preset));
        EXPECT_EQ (loaded.currentValues(), fromSettings.currentValues()) << preset.name;
        EXPECT_FALSE (loaded.presets.isPresetEdited()) << preset.name;
    }
}

TEST (PresetNames, RefusesWhatIsNoFileNameOnWindowsOrLinux)
{
    struct Case
    {
        const char* name;
        bool accepted;
    };

    for (const auto& [name, accepted] :
         std::initializer_list<Case> { { "My Bus", true },     { "Drums (parallel) #2", true },
                                       { "CONSOLE", true },    { "COM10", true },
                                       { "Mix.v2", true },     { "", false },
                                       { "   ", false },       { "con", false },
                                       { "Aux.vocal", false }, { "NUL ", false },
                                       { "LPT1", false },      { "com9", false },
                                       { "a<b", false },       { "a>b", false },
                                       { "a:b", false },       { "a\"b", false },
                                       { "a/b", false },       { "a\\b", false },
                                       { "a|b", false },       { "a?b", false },
                                       { "a*b", false },       { "tab\there", false },
                                       { "ends.", false },     { "ends ", false } })
        EXPECT_EQ (presetNameProblem (name).isEmpty(), accepted) << '"' << name << '"';

    EXPECT_TRUE (presetNameProblem (juce::String::repeatedString ("x", maxPresetNameLength)).isEmpty());
    EXPECT_FALSE (presetNameProblem (juce::String::repeatedString ("x", maxPresetNameLength + 1)).isEmpty());
    EXPECT_TRUE (presetNameProblem (defaultPresetName).isEmpty());

    for (const auto& preset : factoryPresets)
        EXPECT_TRUE (presetNameProblem (preset.name).isEmpty()) << preset.name;
}

} // namespace
} // namespace torvex::testing
