#include "EditorTestSupport.h"
#include "editor/PresetBar.h"
#include "presets/VstPresetFormat.h"
#include "support/BundleRender.h"

#include <csignal>
#include <sys/resource.h>

namespace torvex::testing
{
namespace
{

// An editor whose user presets live in a temporary folder of its own.
class PresetBarFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        editor.reset (new TorvexEditor (processor, folder));
    }

    void TearDown() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    PresetBar& bar() { return childWithId<PresetBar> (*editor, "presetBar"); }
    juce::TextButton& button (const juce::String& id) { return childWithId<juce::TextButton> (bar(), id); }
    juce::String shownName() { return button ("presetMenu").getButtonText(); }

    void click (const juce::String& id)
    {
        button (id).triggerClick(); // posted, as a real click's is
        pumpMessagesFor (30);
    }

    juce::StringArray menuItems() { return menuItemsOf (bar().createMenu()); }

    void chooseFromMenu (const juce::String& text)
    {
        const auto menu = bar().createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action != nullptr)
                return it.getItem().action();

        FAIL() << "no menu item " << text;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-user-presets-" + juce::Uuid().toString());
    TemporaryConfigHome configHome;
    TorvexProcessor processor;
    HostedEditor<> editor;
};

const FactoryPreset& factoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets)
        if (name == preset.name)
            return preset;

    throw std::runtime_error ("no factory preset " + name.toStdString());
}

TEST_F (PresetBarFixture, SitsInTheHeaderBetweenTheTitleAndBypassAndANewInstanceShowsDefault)
{
    EXPECT_EQ (shownName(), "Default");
    const auto bounds = bar().getBounds();
    EXPECT_GE (bounds.getX(), 170) << "clear of the TORVEX title";
    EXPECT_LE (bounds.getBottom(), 100) << "inside the header, above the character buttons";

    for (auto* child : editor->getChildren())
    {
        if (child != &bar() && child->isVisible())
        {
            EXPECT_FALSE (child->getBounds().intersects (bounds)) << child->getComponentID();
        }
    }

    for (auto* part : bar().getChildren())
        EXPECT_TRUE (bar().getLocalBounds().contains (part->getBounds())) << part->getComponentID();
}

TEST_F (PresetBarFixture, MenuListsFactoryPresetsByCharacterThenTheUsersThenTheFileActions)
{
    juce::StringArray expected { "Default" };

    for (int character = 0; character < numCharacters; ++character)
    {
        expected.add ("[" + juce::String (characterChoiceNames[static_cast<size_t> (character)]) + "]");

        for (const auto& preset : factoryPresets)
            if (static_cast<int> (preset.character) == character)
                expected.add (preset.name);
    }

    expected.addArray (
        { "[Your presets]", "((none saved yet))", "---", "Save as...", "(Rename...)", "(Delete)", "Show folder" });
    EXPECT_EQ (menuItems(), expected);
}

TEST_F (PresetBarFixture, ChoosingAFactoryPresetSetsItsValuesInOneGestureEachAndShowsItUnmarked)
{
    chooseFromMenu ("Punch Bass");
    EXPECT_EQ (processor.currentValues(), processor.valuesOf (factoryPreset ("Punch Bass")));
    editor->updateDisplayedState();
    EXPECT_EQ (shownName(), "Punch Bass");

    setParameter (processor, ParameterIds::mix, 12.0f);
    editor->updateDisplayedState();
    EXPECT_EQ (shownName(), "Punch Bass *");

    chooseFromMenu ("Default");
    EXPECT_EQ (processor.currentValues(), processor.defaultValues());
    editor->updateDisplayedState();
    EXPECT_EQ (shownName(), "Default");
}

TEST_F (PresetBarFixture, PreviousAndNextStepInMenuOrderAndWrap)
{
    // Sorted by character, the table's own order.
    click ("presetNext");
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Drum Bus");
    click ("presetNext");
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Vocal");
    click ("presetPrevious");
    click ("presetPrevious");
    EXPECT_EQ (processor.presets.getPresetName(), "Dense Bass Weight");
    EXPECT_EQ (processor.currentValues(), processor.valuesOf (factoryPreset ("Dense Bass Weight")));

    // A user's preset follows the factory ones.
    ASSERT_TRUE (bar().saveAs ("Mine").wasOk());
    click ("presetPrevious");
    EXPECT_EQ (processor.presets.getPresetName(), "Dense Bass Weight");
    click ("presetNext");
    EXPECT_EQ (processor.presets.getPresetName(), "Mine");
    click ("presetNext");
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Drum Bus");
}

TEST_F (PresetBarFixture, SlotButtonsSwitchAndCopyAndShowWhichIsActive)
{
    chooseFromMenu ("Air Overheads");
    click ("slotB");
    EXPECT_EQ (processor.presets.getActiveSlot(), Slot::b);
    EXPECT_TRUE (button ("slotB").getToggleState());
    EXPECT_FALSE (button ("slotA").getToggleState());
    chooseFromMenu ("Dense Drum Crush");

    click ("slotA");
    EXPECT_EQ (processor.currentValues(), processor.valuesOf (factoryPreset ("Air Overheads")));
    EXPECT_TRUE (button ("slotA").getToggleState());
    EXPECT_EQ (shownName(), "Air Overheads");

    click ("copyBToA"); // B into A, which is active
    EXPECT_EQ (processor.currentValues(), processor.valuesOf (factoryPreset ("Dense Drum Crush")));
    EXPECT_EQ (shownName(), "Dense Drum Crush");

    chooseFromMenu ("Warm Vocal");
    click ("copyAToB"); // A, active, into B
    click ("slotB");
    EXPECT_EQ (processor.currentValues(), processor.valuesOf (factoryPreset ("Warm Vocal")));
}

TEST_F (PresetBarFixture, ASavedPresetIsAVstPresetOfTheStateThatANewInstanceLoads)
{
    chooseFromMenu ("Air Vocal Presence");
    setParameter (processor, ParameterIds::output, -4.2f);
    ASSERT_TRUE (bar().saveAs ("Vocal Air -4").wasOk());
    editor->updateDisplayedState();
    EXPECT_EQ (shownName(), "Vocal Air -4");

    const auto file = folder.getChildFile ("Vocal Air -4.vstpreset");
    juce::MemoryBlock bytes, component;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_TRUE (readComponentState (bytes, component).wasOk());
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()) + 8, 32), TorvexProcessor::vst3ClassId());
    EXPECT_EQ (component, processor.presetState ("Vocal Air -4", processor.currentValues()));

    TorvexProcessor other;
    TorvexEditor otherEditor (other, folder);
    auto& otherBar = childWithId<PresetBar> (otherEditor, "presetBar");
    const auto entries = otherBar.getLibrary().presetsInMenuOrder();
    ASSERT_EQ (entries.back().name, "Vocal Air -4");
    EXPECT_EQ (entries.back().values, processor.currentValues());

    // Through a host's preset browser the state itself names the preset.
    other.setStateInformation (component.getData(), static_cast<int> (component.getSize()));
    EXPECT_EQ (other.presets.getPresetName(), "Vocal Air -4");
    EXPECT_FALSE (other.presets.isPresetEdited());
}

// A VST 3 host (torvex-host, through JUCE's hosting of the built bundle) loads a preset the editor
// saved, with every parameter as the editor had it.
TEST_F (PresetBarFixture, AVst3HostLoadsASavedPresetThroughTheBundle)
{
    chooseFromMenu ("Dense Parallel Glue");
    setParameter (processor, ParameterIds::amountAir, 33.3f);
    ASSERT_TRUE (bar().saveAs ("Glue and air").wasOk());

    const auto loaded = runHost ({ "state",
                                   "load",
                                   juce::File (TORVEX_BUNDLE_PATH).getFullPathName(),
                                   folder.getChildFile ("Glue and air.vstpreset").getFullPathName() });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.output;

    const auto parameters = loaded.report["parameters"];
    ASSERT_EQ (parameters.size(), static_cast<int> (numParameters)) << loaded.output;

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = processor.getParameters()[i];
        EXPECT_EQ (parameters[i]["current"].toString(), parameter->getText (parameter->getValue(), 1024))
            << parameter->getName (64);
    }
}

// The module's editor cannot be driven from a host here: its components live in the module's own
// copy of JUCE behind the VST 3 view, and JUCE 7.0.5 has no Linux accessibility bridge a host could
// reach them through. So each factory preset is chosen from this editor's menu, the project state
// saved, and that state rendered through the bundle against the factory preset file itself.
TEST_F (PresetBarFixture, EachPresetChosenFromTheMenuSoundsAsItsFactoryFileThroughTheBundle)
{
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_EQ (writeDemoInput (input, 0.25).exitCode, 0);
    const auto defaultsRun = renderThroughTheBundle (input, folder.getChildFile ("defaults.wav"));
    ASSERT_EQ (defaultsRun.exitCode, 0) << defaultsRun.output;
    juce::MemoryBlock defaults;
    ASSERT_TRUE (folder.getChildFile ("defaults.wav").loadFileAsData (defaults));

    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        chooseFromMenu (preset.name);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto project = folder.getChildFile ("project.vstpreset");
        const auto bytes = makeVstPreset (TorvexProcessor::vst3ClassId(), state);
        ASSERT_TRUE (project.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto fromProject = folder.getChildFile ("project.wav");
        const auto fromFactory = folder.getChildFile ("factory.wav");
        const auto factoryFile =
            juce::File (TORVEX_VST3_PRESET_DIR).getChildFile (juce::String (preset.name) + ".vstpreset");
        ASSERT_EQ (renderThroughTheBundle (input, fromProject, { "--preset", project.getFullPathName() }).exitCode, 0);
        ASSERT_EQ (renderThroughTheBundle (input, fromFactory, { "--preset", factoryFile.getFullPathName() }).exitCode,
                   0);

        juce::MemoryBlock projectWav, factoryWav;
        ASSERT_TRUE (fromProject.loadFileAsData (projectWav));
        ASSERT_TRUE (fromFactory.loadFileAsData (factoryWav));
        EXPECT_TRUE (projectWav == factoryWav) << "the saved project renders unlike the factory preset file";
        EXPECT_TRUE (projectWav != defaults) << "the saved project renders as the defaults";
    }
}

TEST_F (PresetBarFixture, NamesThatAreNoFileNameOrAFactoryPresetsAreRefusedWithAReason)
{
    for (const auto* name : { "", "Bus/2", "AUX", "trailing.", "Warm Vocal", "Default" })
    {
        const auto result = bar().saveAs (name);
        EXPECT_TRUE (result.failed()) << name;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << name;
    }

    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

TEST_F (PresetBarFixture, AFileTheStateReaderRefusesIsListedUnreadableAndNeverLoaded)
{
    ASSERT_TRUE (bar().saveAs ("Good").wasOk());
    juce::MemoryBlock good;
    ASSERT_TRUE (folder.getChildFile ("Good.vstpreset").loadFileAsData (good));

    // Cut inside the state: a chunk list that still points past the end, and one that fits but
    // holds half a document.
    ASSERT_TRUE (folder.getChildFile ("Cut.vstpreset").replaceWithData (good.getData(), good.getSize() / 2));
    auto halfState = processor.presetState ("Half", processor.currentValues());
    halfState.setSize (halfState.getSize() / 2);
    const auto half = makeVstPreset (TorvexProcessor::vst3ClassId(), halfState);
    ASSERT_TRUE (folder.getChildFile ("Half.vstpreset").replaceWithData (half.getData(), half.getSize()));
    ASSERT_TRUE (folder.getChildFile ("Text.vstpreset").replaceWithText ("not a preset"));

    const auto items = menuItems();
    for (const auto& [name, reason] : { std::pair ("Cut", "the .vstpreset has no chunk list"),
                                        std::pair ("Half", refusedStateProblem),
                                        std::pair ("Text", "not a .vstpreset") })
        EXPECT_TRUE (items.contains ("(" + juce::String (name) + " (unreadable: " + reason + "))"))
            << items.joinIntoString (" | ");
    EXPECT_TRUE (items.contains ("Good"));

    const auto entries = bar().getLibrary().presetsInMenuOrder();
    EXPECT_EQ (entries.size(), factoryPresets.size() + 1) << "only Good can be stepped to";
}

TEST_F (PresetBarFixture, SavingOverAPresetThatCannotBeWrittenLeavesTheOldFile)
{
    const auto file = folder.getChildFile ("Kept.vstpreset");
    ASSERT_TRUE (file.replaceWithText ("previous"));

    // A file size limit makes the write fail whoever runs the test; the signal it would raise is
    // ignored so the write returns an error instead.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 64;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto result = bar().saveAs ("Kept");
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (file.loadFileAsString(), "previous");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "no temporary file left";
    EXPECT_EQ (processor.presets.getPresetName(), "Default");

    EXPECT_TRUE (bar().saveAs ("Kept").wasOk()) << "without the limit the same save replaces it";
    EXPECT_NE (file.loadFileAsString(), "previous");
}

TEST_F (PresetBarFixture, RenameAndDeleteActOnTheCurrentUserPreset)
{
    ASSERT_TRUE (bar().saveAs ("First").wasOk());
    ASSERT_TRUE (bar().saveAs ("Second").wasOk());
    EXPECT_TRUE (menuItems().contains ("Rename..."));

    EXPECT_TRUE (bar().renameCurrent ("First").failed()) << "another preset has that name";
    ASSERT_TRUE (bar().renameCurrent ("Renamed").wasOk());
    EXPECT_EQ (processor.presets.getPresetName(), "Renamed");
    EXPECT_FALSE (folder.getChildFile ("Second.vstpreset").exists());

    TorvexProcessor reader;
    const auto values = UserPresets::read (reader, folder.getChildFile ("Renamed.vstpreset"));
    ASSERT_TRUE (values.has_value());
    EXPECT_EQ (*values, processor.currentValues());

    ASSERT_TRUE (bar().deleteCurrent().wasOk());
    EXPECT_FALSE (folder.getChildFile ("Renamed.vstpreset").exists());
    EXPECT_EQ (processor.presets.getPresetName(), "Default");
    EXPECT_FALSE (menuItems().contains ("Rename..."));

    chooseFromMenu ("Warm Vocal");
    EXPECT_TRUE (bar().deleteCurrent().failed()) << "a factory preset is not the user's";
}

} // namespace
} // namespace torvex::testing
