#include "presets/PresetLibrary.h"
#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE (library.currentIsUserPreset());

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

} // namespace
} // namespace torvex::testing
