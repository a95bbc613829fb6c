#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

// VST 3 parameter ids must be JUCE's hash of the string id, so that automation does not depend on
// the order of the parameter list. Either switch below would bring back index-based ids or
// negative hashes.
#if JUCE_FORCE_USE_LEGACY_PARAM_IDS
    #error "Torvex must not use legacy index-based VST 3 parameter ids"
#endif
#if defined(JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS) && ! JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS
    #error "Torvex's VST 3 parameter ids keep the top bit of JUCE's hash cleared"
#endif

namespace torvex::testing
{
namespace
{

// Found by runtime type in kindOf, so the table can tell a two-way choice from a real on/off
// parameter even when their ranges agree.
enum class Kind
{
    floating,
    choice,
    switchOnOff
};

// One row of what a host is expected to see. The range, step and default are in real units, while
// hosts exchange normalised values, so the test converts before comparing.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    float step;
    float defaultValue; // real units
    const char* defaultText;
    // For a choice this counts the entries, not the intervals: a range of 0 to 3 in steps of 1
    // gives 4.
    int numSteps;
};

// A float reports JUCE's "continuous" step count to the host; its 0.1 grid lives in its range.
const int continuousSteps = juce::AudioProcessor::getDefaultNumParameterSteps();

// The row order is part of the test: row i is compared with the processor's parameter i, and the
// bypass is expected at index 3. The expected values are spelled out here rather than taken from
// the product's constants, so a changed id or default shows up as a failure.
const std::array<ExpectedParameter, 9> hostOrder { {
    { "amount", "Warm Amount", Kind::floating, 0.0f, 100.0f, 0.1f, 50.0f, "50.0", continuousSteps },
    { "mode", "Character", Kind::choice, 0.0f, 3.0f, 1.0f, 0.0f, "Warm", 4 },
    { "output", "Output", Kind::floating, -18.0f, 6.0f, 0.1f, 2.0f, "2.0", continuousSteps },
    { "bypass", "Bypass", Kind::switchOnOff, 0.0f, 1.0f, 1.0f, 0.0f, "Off", 2 },
    { "amountPunch", "Punch Amount", Kind::floating, 0.0f, 100.0f, 0.1f, 50.0f, "50.0", continuousSteps },
    { "amountAir", "Air Amount", Kind::floating, 0.0f, 100.0f, 0.1f, 50.0f, "50.0", continuousSteps },
    { "amountDense", "Dense Amount", Kind::floating, 0.0f, 100.0f, 0.1f, 50.0f, "50.0", continuousSteps },
    { "mix", "Dry/Wet", Kind::floating, 0.0f, 100.0f, 0.1f, 50.0f, "50.0", continuousSteps },
    { "oversampling", "Oversampling", Kind::choice, 0.0f, 3.0f, 1.0f, 1.0f, "4x", 4 },
} };

// Tries each concrete JUCE parameter class in turn. A parameter that is none of the three records
// a failure here and is still reported as a switch, so the caller's own comparison also runs.
Kind kindOf (juce::AudioProcessorParameter& parameter)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr)
        return Kind::floating;

    if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
        return Kind::choice;

    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter), nullptr);
    return Kind::switchOnOff;
}

class ParameterSet : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* found = processor.parameters.getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // Reads the atomic that holds the value in real units, after the range has snapped it; for a
    // choice it is the index as a float.
    float raw (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Writes a real value the way a host automates: normalised, with notification.
    void hostSets (const char* id, float realValue) { setParameter (parameter (id), realValue); }

    // GoogleTest constructs the fixture afresh for each test, so every test starts from the
    // default values.
    TorvexProcessor processor;
};

TEST_F (ParameterSet, HostSeesNineParametersInTableOrderWithTheirDefaults)
{
    const auto& list = processor.getParameters();
    // Stops the test on a mismatch, since the loop below indexes the list by table position.
    ASSERT_EQ (list.size(), static_cast<int> (hostOrder.size()));

    for (size_t i = 0; i < hostOrder.size(); ++i)
    {
        const auto& expected = hostOrder[i];
        SCOPED_TRACE (expected.id);

        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (list[static_cast<int> (i)]);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[static_cast<int> (i)]);
        ASSERT_NE (hosted, nullptr);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (hosted->getParameterID(), expected.id);
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_EQ (kindOf (*ranged), expected.kind);
        EXPECT_EQ (ranged->getVersionHint(), 1);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.step);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_EQ (ranged->getNumSteps(), expected.numSteps);

        // The default is stored normalised, so it goes back through the range first. For Output, 2
        // dB is stored as (2 + 18) / 24, about 0.833, and must come back as 2.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue);
        EXPECT_EQ (ranged->getText (ranged->getDefaultValue(), 0), expected.defaultText);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected.defaultText);
        // The raw value must already equal the default on a new processor, before any host write.
        EXPECT_FLOAT_EQ (raw (expected.id), expected.defaultValue);

        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
    }

    EXPECT_EQ (processor.getBypassParameter(), list[3]);
}

TEST_F (ParameterSet, ChoiceListsAndAmountTableFollowCharacterOrder)
{
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParameterIds::mode));
    auto* oversampling = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParameterIds::oversampling));
    ASSERT_NE (mode, nullptr);
    ASSERT_NE (oversampling, nullptr);

    EXPECT_EQ (mode->choices, juce::StringArray ({ "Warm", "Punch", "Air", "Dense" }));
    EXPECT_EQ (oversampling->choices, juce::StringArray ({ "Off", "4x", "8x", "16x" }));

    // Written out as literals so that the product's table is checked against something
    // independent. Warm uses the plain id "amount", without a suffix.
    const std::array<const char*, numCharacters> amountIds { "amount", "amountPunch", "amountAir", "amountDense" };

    // The character value indexes both the amount table and the mode choices, so reordering any
    // one of them alone would pair a character with another's amount.
    for (int character = Warm; character <= Dense; ++character)
    {
        const auto index = static_cast<size_t> (character);
        EXPECT_STREQ (characterAmountIds[index], amountIds[index]);
        EXPECT_EQ (parameter (characterAmountIds[index]).getName (100), mode->choices[character] + " Amount");
    }
}

TEST_F (ParameterSet, StringIdsHashToDistinctVst3Ids)
{
    // JUCE's VST 3 client uses the string id's hash with the top bit cleared; a collision would
    // make two parameters share one host id.
    std::set<juce::uint32> vst3Ids;

    // The set drops repeats, so two ids with the same masked hash leave it smaller than the table.
    for (const auto& expected : hostOrder)
        vst3Ids.insert (static_cast<juce::uint32> (juce::String (expected.id).hashCode()) & 0x7fffffffu);

    EXPECT_EQ (vst3Ids.size(), hostOrder.size());
}

TEST_F (ParameterSet, HostTextShowsOneDecimalPlaceAndChoiceTexts)
{
    struct Case
    {
        const char* id;
        float normalised;
        const char* text;
    };

    // Inputs are normalised and the text is in real units: Output at 0.5 is -18 + 0.5 * 24 = -6.0,
    // and mode at 1/3 is index 1 of 0 to 3, Punch.
    const Case cases[] = {
        { "output", 0.0f, "-18.0" },  { "output", 1.0f, "6.0" },       { "output", 0.5f, "-6.0" },
        { "amount", 0.777f, "77.7" }, { "mix", 1.0f, "100.0" },        { "amountDense", 0.0f, "0.0" },
        { "bypass", 1.0f, "On" },     { "bypass", 0.0f, "Off" },       { "mode", 1.0f / 3.0f, "Punch" },
        { "mode", 1.0f, "Dense" },    { "oversampling", 0.0f, "Off" }, { "oversampling", 1.0f, "16x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id).getText (c.normalised, 0), c.text) << c.id << " at " << c.normalised;
}

// The editor, torvex-presets and the LV2 scale points take defaults and texts from the table, not
// from JUCE's objects: every step of every range must show as the host shows it.
TEST_F (ParameterSet, TableGivesEveryStepTheHostsTextAndEveryDefaultExactly)
{
    const auto& list = processor.getParameters();

    for (const auto& spec : parameterTable)
    {
        SCOPED_TRACE (spec.id);
        auto& hosted = processor.parameterHandles[spec.parameter];
        ASSERT_EQ (list[static_cast<int> (indexOf (spec.parameter))], &hosted);
        EXPECT_EQ (hosted.convertFrom0to1 (hosted.getDefaultValue()), spec.defaultValue);

        const auto steps = juce::roundToInt ((spec.end - spec.start) / spec.step);
        // The LV2 scale points list each step of a choice or a switch.
        EXPECT_TRUE (spec.kind == ParameterKind::number || steps + 1 == hosted.getNumSteps());

        for (int i = 0; i <= steps; ++i)
        {
            const auto value = spec.start + static_cast<float> (i) * spec.step;
            ASSERT_EQ (hosted.getText (hosted.convertTo0to1 (value), 0), juce::String (valueText (spec, value)))
                << "at " << value;
        }
    }
}

TEST_F (ParameterSet, HostTextIsReadBackAsPlainNumberOrChoiceText)
{
    // The reverse direction gives a normalised value: -6 becomes (-6 + 18) / 24 = 0.5, and Air, at
    // index 2 of 0 to 3, becomes 2/3.
    EXPECT_FLOAT_EQ (parameter ("output").getValueForText ("-6"), 0.5f);
    EXPECT_FLOAT_EQ (parameter ("amount").getValueForText ("25.0"), 0.25f);
    EXPECT_FLOAT_EQ (parameter ("mode").getValueForText ("Air"), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (parameter ("oversampling").getValueForText ("8x"), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (parameter ("bypass").getValueForText ("On"), 1.0f);
}

TEST_F (ParameterSet, OutputMapsLinearlyBetweenNormalisedAndDecibels)
{
    // One float ulp around 0.83 is about 6e-8; the range arithmetic rounds twice.
    EXPECT_NEAR (parameter ("output").getDefaultValue(), 20.0f / 24.0f, 1.0e-6f);

    // Moves away from the 2 dB default to the bottom of the range, then the two writes below land
    // at -18 + 12 = -6 and -18 + 6 = -12.
    hostSets ("output", -18.0f);
    parameter ("output").setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (raw ("output"), -6.0f);

    parameter ("output").setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (raw ("output"), -12.0f);
}

TEST_F (ParameterSet, HostWritesSnapToTheGrid)
{
    // 0.07777 of 100 is 7.777, whose nearest 0.1 step is 7.8.
    parameter ("amount").setValueNotifyingHost (0.07777f);
    EXPECT_NEAR (raw ("amount"), 7.8f, 1.0e-5f); // 7.8 is not exact in float

    parameter ("mode").setValueNotifyingHost (0.4f); // 1.2 -> Punch
    EXPECT_FLOAT_EQ (raw ("mode"), 1.0f);

    // 0.7 snaps to the upper end of the two-value range, so the raw value is exactly 1 and not
    // 0.7.
    parameter ("bypass").setValueNotifyingHost (0.7f);
    EXPECT_FLOAT_EQ (raw ("bypass"), 1.0f);
}

TEST (ParameterRawValues, ChoiceRoundsHalvesToEvenAndClampsToFourEntries)
{
    struct Case
    {
        float raw;
        int index;
    };

    const Case cases[] = {
        { -1.0f, 0 }, { -0.5f, 0 }, { 0.0f, 0 }, { 0.49f, 0 }, { 0.5f, 0 }, { 0.51f, 1 },   { 1.5f, 2 },
        { 2.5f, 2 },  { 2.51f, 3 }, { 3.0f, 3 }, { 3.5f, 3 },  { 7.0f, 3 }, { 1000.0f, 3 },
    };

    for (auto choice : { Parameter::character, Parameter::oversampling })
        for (const auto& c : cases)
            EXPECT_EQ (choiceIndexFromRaw (choice, c.raw), c.index) << specOf (choice).id << " raw " << c.raw;
}

// The comparison is strict, so exactly 0.5 counts as off.
TEST (ParameterRawValues, SwitchIsOnOnlyAboveHalf)
{
    EXPECT_FALSE (switchIsOnFromRaw (0.0f));
    EXPECT_FALSE (switchIsOnFromRaw (0.5f));
    EXPECT_TRUE (switchIsOnFromRaw (0.500001f));
    EXPECT_TRUE (switchIsOnFromRaw (1.0f));
}

TEST_F (ParameterSet, EachCharacterKeepsItsOwnAmount)
{
    // Mode is still at its default, Warm, so this is the active character's amount. Switching to
    // Punch must neither carry 33.3 over to it nor alter the stored Warm value.
    hostSets ("amount", 33.3f);
    hostSets ("mode", static_cast<float> (Punch));

    EXPECT_NEAR (raw ("amount"), 33.3f, 1.0e-5f);
    EXPECT_FLOAT_EQ (raw ("amountPunch"), 50.0f);

    hostSets ("amountPunch", 80.0f);
    // Leaves Punch and returns to it, which would expose any code that resets or copies an amount
    // when the mode changes.
    hostSets ("mode", static_cast<float> (Warm));
    hostSets ("mode", static_cast<float> (Punch));

    EXPECT_FLOAT_EQ (raw ("amountPunch"), 80.0f);
    EXPECT_NEAR (raw ("amount"), 33.3f, 1.0e-5f);
    EXPECT_FLOAT_EQ (raw ("amountAir"), 50.0f);
    EXPECT_FLOAT_EQ (raw ("amountDense"), 50.0f);
    EXPECT_FLOAT_EQ (raw ("mode"), static_cast<float> (Punch));
}

} // namespace
} // namespace torvex::testing
