#pragma once

#include "dsp/CharacterTunings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace torvex
{

namespace ParameterIds
{
inline constexpr const char* amount = "amount";
inline constexpr const char* mode = "mode";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* amountPunch = "amountPunch";
inline constexpr const char* amountAir = "amountAir";
inline constexpr const char* amountDense = "amountDense";
inline constexpr const char* mix = "mix";
inline constexpr const char* oversampling = "oversampling";
} // namespace ParameterIds

// The one place that ties a character to its own Amount parameter, indexed by Character.
inline constexpr std::array<const char*, numCharacters> characterAmountIds {
    ParameterIds::amount, ParameterIds::amountPunch, ParameterIds::amountAir, ParameterIds::amountDense
};

inline constexpr std::array<const char*, numCharacters> characterChoiceTexts { "Warm", "Punch", "Air", "Dense" };
inline constexpr std::array<const char*, 4> oversamplingChoiceTexts { "Off", "4x", "8x", "16x" };

// A choice parameter's texts as JUCE lists them, for the parameter and for the controls showing it.
template <size_t count>
juce::StringArray toStringArray (const std::array<const char*, count>& texts)
{
    juce::StringArray result;

    for (const auto* text : texts)
        result.add (text);

    return result;
}

// The nine parameters in host order. The order is what hosts automate by, so it never changes.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

inline constexpr size_t numParameters = 9;

// Every parameter's value in its own units (percent, dB, choice index, 0 or 1), in host order: a
// preset, or one of the two comparison slots.
using ParameterValues = std::array<float, numParameters>;

// Raw-value conventions shared by every reader of a parameter.
inline int choiceIndexFromRaw (float raw) noexcept
{
    return juce::jlimit (0, 3, juce::roundToInt (raw));
}

inline bool switchIsOnFromRaw (float raw) noexcept
{
    return raw > 0.5f;
}

} // namespace torvex
