#include "presets/VstPresetFormat.h"
#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

namespace torvex::testing
{
namespace
{

// What 1.0.0 saved in the corpus' two A/B projects (tests/projects/WriteComparisonStates.cpp): the
// host sees only the active slot, so the other one is checked here, inside the processor.
const auto savedA = valuesInHostOrder ({ 61.2f, 1.0f, -7.5f, 0.0f, 12.3f, 88.8f, 3.4f, 71.1f, 3.0f });
const auto savedB = valuesInHostOrder ({ 20.0f, 3.0f, 4.5f, 0.0f, 90.0f, 10.0f, 55.5f, 30.0f, 0.0f });

void expectSlot (const TorvexProcessor& processor, Slot slot, const ParameterValues& values, const char* preset)
{
    EXPECT_EQ (processor.presets.getActiveSlot(), slot);
    EXPECT_EQ (processor.presets.getPresetName(), preset);
    EXPECT_TRUE (processor.presets.isPresetEdited());
    const auto current = processor.currentValues();

    // A 0.1 grid value held in float sits up to about 4e-6 from its decimal at 100.
    for (const auto& spec : parameterTable)
        EXPECT_NEAR (current[spec.parameter], values[spec.parameter], 1.0e-4f) << spec.id;
}

struct SavedProject
{
    const char* file;
    Slot active;
};

// gtest prints a parameter it has no printer for byte by byte, padding included.
void PrintTo (const SavedProject& project, std::ostream* out)
{
    *out << project.file;
}

class OneZeroZeroComparison : public ::testing::TestWithParam<SavedProject>
{
};

TEST_P (OneZeroZeroComparison, RestoresBothSlotsWithTheirPresetsAndEdits)
{
    juce::MemoryBlock preset, component;
    ASSERT_TRUE (juce::File (TORVEX_PROJECTS_CORPUS)
                     .getChildFile ("1.0.0")
                     .getChildFile (GetParam().file)
                     .loadFileAsData (preset));
    ASSERT_TRUE (readComponentState (preset, component).wasOk());

    TorvexProcessor processor;
    processor.setStateInformation (component.getData(), static_cast<int> (component.getSize()));
    const auto other = GetParam().active == Slot::a ? Slot::b : Slot::a;
    const auto expectEither = [&processor] (Slot slot)
    {
        expectSlot (
            processor, slot, slot == Slot::a ? savedA : savedB, slot == Slot::a ? "Warm Vocal" : "Dense Bass Weight");
    };

    expectEither (GetParam().active);
    processor.presets.selectSlot (other);
    expectEither (other);
}

INSTANTIATE_TEST_SUITE_P (ProjectCorpus,
                          OneZeroZeroComparison,
                          ::testing::Values (SavedProject { "ab-a-active.vstpreset", Slot::a },
                                             SavedProject { "ab-b-active.vstpreset", Slot::b }),
                          [] (const auto& testInfo)
                          { return testInfo.param.active == Slot::a ? "AActive" : "BActive"; });

} // namespace
} // namespace torvex::testing
