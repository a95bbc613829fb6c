#include "presets/PresetLibrary.h"
#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace torvex::testing
{
namespace
{

// A user preset folder that an earlier session filled: "Bass Smack" (Punch Bass, edited) and
// "Vocal Air" (Air Vocal Presence), each saved by the library.
class PresetLibraryInAUsersHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        TorvexProcessor earlier;
        PresetLibrary earlierLibrary (earlier, folder);

        for (const auto& [factory, name, setting] : { std::tuple ("Punch Bass", "Bass Smack", "mix=70"),
                                                      std::tuple ("Air Vocal Presence", "Vocal Air", "output=-4") })
        {
            earlier.presets.loadPreset (factory, earlier.valuesOf (factoryPreset (factory)));
            applySetting (earlier, setting);
            ASSERT_TRUE (earlierLibrary.saveAs (name).wasOk()) << name;
        }
    }

    void TearDown() override { folder.deleteRecursively(); }

    static const FactoryPreset& factoryPreset (const juce::String& name)
    {
        for (const auto& preset : factoryPresets)
            if (name == preset.name)
                return preset;

        throw std::runtime_error ("no factory preset " + name.toStdString());
    }

    // Every file in the folder and its bytes.
    std::map<juce::String, juce::MemoryBlock> folderContents() const
    {
        std::map<juce::String, juce::MemoryBlock> contents;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            file.loadFileAsData (contents[file.getFileName()]);

        return contents;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-preset-library-" + juce::Uuid().toString());
};

// Saving and renaming keep one rule and one reason for it: a user's preset never takes a factory
// preset's name nor the defaults', so no menu lists two presets of one name.
TEST_F (PresetLibraryInAUsersHome, SavingOrRenamingUnderAFactoryNameIsRefusedWithOneReasonAndChangesNothing)
{
    TorvexProcessor processor;
    PresetLibrary library (processor, folder);
    const auto entries = library.presetsInMenuOrder();
    ASSERT_EQ (entries.back().name, "Vocal Air");
    processor.presets.loadPreset ("Bass Smack", entries[entries.size() - 2].values);
    ASSERT_NE (library.currentAmong (library.yourPresets()), nullptr);

    const auto before = folderContents();
    const auto values = processor.currentValues();

    for (const auto* name : { "Warm Vocal", "Dense Bass Weight", "Default" })
    {
        const auto reason = "\"" + juce::String (name) + "\" is a factory preset's name; choose another.";
        const auto saved = library.saveAs (name);
        const auto renamed = library.renameCurrent (name);
        EXPECT_EQ (saved.getErrorMessage(), reason);
        EXPECT_EQ (renamed.getErrorMessage(), reason);
        EXPECT_EQ (folderContents(), before) << name;
        EXPECT_EQ (processor.presets.getPresetName(), "Bass Smack") << name;
        EXPECT_FALSE (processor.presets.isPresetEdited()) << name;
        EXPECT_EQ (processor.currentValues(), values) << name;
    }

    // The same names once the user chose another: both go through.
    EXPECT_TRUE (library.renameCurrent ("Warm Vocal 2").wasOk());
    EXPECT_TRUE (library.saveAs ("Default 2").wasOk());
    EXPECT_EQ (processor.presets.getPresetName(), "Default 2");
}

// A/B between a factory preset and the user's own file under its name: each slot keeps whose
// preset it holds through switches and through the project, both slots as each is active.
TEST_F (PresetLibraryInAUsersHome, EachSlotKeepsWhosePresetItHoldsThroughSwitchesAndTheProject)
{
    ASSERT_TRUE (
        folder.getChildFile ("Bass Smack.vstpreset").copyFileTo (folder.getChildFile ("Punch Bass.vstpreset")));
    TorvexProcessor processor;
    PresetLibrary library (processor, folder);
    const auto& factory = factoryPreset ("Punch Bass");

    const auto entries = library.presetsInMenuOrder();
    const auto own = std::find_if (entries.begin(),
                                   entries.end(),
                                   [] (const auto& entry) { return entry.isUserPreset && entry.name == "Punch Bass"; });
    ASSERT_NE (own, entries.end());
    processor.presets.loadPreset (own->identity(), own->values);
    processor.presets.selectSlot (Slot::b);
    processor.presets.loadPreset (factory.name, processor.valuesOf (factory));

    // Which of the two is current, with the slot of the factory preset active first.
    const auto expectCurrent = [&] (TorvexProcessor& instance, bool usersFile)
    {
        PresetLibrary view (instance, folder);
        const auto yours = view.yourPresets();
        const auto* current = view.currentAmong (yours);
        EXPECT_EQ (view.isCurrentProductPreset (factory.name), ! usersFile);
        ASSERT_EQ (current != nullptr, usersFile);

        if (usersFile)
        {
            EXPECT_EQ (current->file, folder.getChildFile ("Punch Bass.vstpreset"));
        }
    };

    for (const auto slot : { Slot::b, Slot::a })
    {
        SCOPED_TRACE (slot == Slot::a ? "A active" : "B active");
        processor.presets.selectSlot (slot);
        expectCurrent (processor, slot == Slot::a);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        TorvexProcessor reopened;
        reopened.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        expectCurrent (reopened, slot == Slot::a);
        reopened.presets.selectSlot (slot == Slot::a ? Slot::b : Slot::a);
        expectCurrent (reopened, slot != Slot::a);
    }
}

} // namespace
} // namespace torvex::testing
