/*
 * Builds the layout that registers the plug-in's parameters, taking IDs and choice texts from the
 * header's tables so that readers and controls share them. The percent parameters go through one
 * helper, which gives them the same range, step and default. Hosts see the parameters in the order
 * of the add calls, so Warm's amount stays apart from the other three.
 */
#include "Parameters.h"

namespace torvex
{

namespace
{
constexpr int parameterVersionHint = 1;

// Linear from 0 to 100 (a skew of 1), starting at 50; the processor multiplies the raw value by
// 0.01.
std::unique_ptr<juce::AudioParameterFloat> makePercent (const char* id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersionHint },
                                                        name,
                                                        juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
                                                        50.0f);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makePercent (characterAmountIds[Warm], "Warm Amount"));

    // The raw value is an index into the texts, which must therefore keep the order of Character.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::mode, parameterVersionHint },
                                                      "Character",
                                                      toStringArray (characterChoiceTexts),
                                                      0));

    // The default of +2 dB is a gain of about 1.26.
    layout.add (
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::output, parameterVersionHint },
                                                     "Output",
                                                     juce::NormalisableRange<float> (-18.0f, 6.0f, 0.1f, 1.0f),
                                                     2.0f));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParameterIds::bypass, parameterVersionHint }, "Bypass", false));

    for (auto character : { Punch, Air, Dense })
        layout.add (makePercent (characterAmountIds[static_cast<size_t> (character)],
                                 juce::String (characterChoiceTexts[static_cast<size_t> (character)]) + " Amount"));

    layout.add (makePercent (ParameterIds::mix, "Dry/Wet"));

    // Index 1 is 4x, two doubling stages.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { ParameterIds::oversampling, parameterVersionHint },
        "Oversampling",
        toStringArray (oversamplingChoiceTexts),
        1));

    return layout;
}

} // namespace torvex
