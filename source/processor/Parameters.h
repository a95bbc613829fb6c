#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace torvex
{

// A choice parameter's texts as JUCE lists them, for the parameter and for the controls showing it.
inline juce::StringArray toStringArray (const ChoiceTexts& choices)
{
    juce::StringArray result;

    for (size_t i = 0; i < choices.count; ++i)
        result.add (choices.texts[i]);

    return result;
}

// The nine parameters of the table, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Raw-value conventions shared by every reader of a parameter: a choice's raw value rounds to the
// nearest index (halves to even) within its texts.
inline int choiceIndexFromRaw (Parameter choice, float raw) noexcept
{
    return juce::jlimit (0, static_cast<int> (specOf (choice).choices.count) - 1, juce::roundToInt (raw));
}

inline bool switchIsOnFromRaw (float raw) noexcept
{
    return raw > 0.5f;
}

// The processor's parameters by row, found by id once, when the processor is built; nothing looks
// a parameter up by its id after that.
class ParameterHandles
{
public:
    explicit ParameterHandles (juce::AudioProcessorValueTreeState& state);

    juce::RangedAudioParameter& operator[] (Parameter parameter) const noexcept
    {
        return *objects[indexOf (parameter)];
    }

    // The raw value the audio thread reads, in the parameter's own units.
    float rawValue (Parameter parameter) const noexcept { return rawValues[indexOf (parameter)]->load(); }

    ParameterValues currentValues() const noexcept;

    // Sets every parameter that differs from values once, inside its own change gesture, as a user's
    // edit does.
    void apply (const ParameterValues& values) const;

private:
    std::array<juce::RangedAudioParameter*, numParameters> objects {};
    std::array<std::atomic<float>*, numParameters> rawValues {};
};

} // namespace torvex
