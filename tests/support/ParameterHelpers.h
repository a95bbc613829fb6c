#pragma once

#include "processor/TorvexProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace torvex::testing
{

// Writes a value in the parameter's own units the way a host automates: normalised, notifying.
inline void setParameter (juce::RangedAudioParameter& parameter, float realValue)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
}

// The id is looked up without copying it, so a caller may set parameters between watched blocks.
inline void setParameter (TorvexProcessor& processor, juce::StringRef id, float realValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << juce::String (id);
    setParameter (*parameter, realValue);
}

// Writes every parameter's value the way a host automates.
inline void setParameters (TorvexProcessor& processor, const ParameterValues& values)
{
    for (const auto& spec : parameterTable)
        setParameter (processor.parameterHandles[spec.parameter], values[spec.parameter]);
}

// Values listed in host order, as a host and a saved state list them.
inline ParameterValues valuesInHostOrder (const std::array<float, numParameters>& list)
{
    ParameterValues values;

    for (const auto& spec : parameterTable)
        values[spec.parameter] = list[indexOf (spec.parameter)];

    return values;
}

// Applies "ID=VALUE" the way torvex-host does: the parameter reads the text in its own units.
inline void applySetting (TorvexProcessor& processor, const std::string& setting)
{
    const auto text = juce::String (setting);
    auto* parameter = processor.parameters.getParameter (text.upToFirstOccurrenceOf ("=", false, false));
    ASSERT_NE (parameter, nullptr) << setting;
    parameter->setValueNotifyingHost (parameter->getValueForText (text.fromFirstOccurrenceOf ("=", false, false)));
}

// Two settings for the comparison's slots A and B: every value differs from the defaults and from
// the other slot's (Bypass from the other slot's only).
inline const ParameterValues settingsA = defaultValuesWith ({ { Parameter::warmAmount, 61.2f },
                                                              { Parameter::character, 1.0f },
                                                              { Parameter::output, -7.5f },
                                                              { Parameter::bypass, 0.0f },
                                                              { Parameter::punchAmount, 12.3f },
                                                              { Parameter::airAmount, 88.8f },
                                                              { Parameter::denseAmount, 3.4f },
                                                              { Parameter::mix, 71.1f },
                                                              { Parameter::oversampling, 3.0f } });
inline const ParameterValues settingsB = defaultValuesWith ({ { Parameter::warmAmount, 20.0f },
                                                              { Parameter::character, 3.0f },
                                                              { Parameter::output, 4.5f },
                                                              { Parameter::bypass, 1.0f },
                                                              { Parameter::punchAmount, 90.0f },
                                                              { Parameter::airAmount, 10.0f },
                                                              { Parameter::denseAmount, 55.5f },
                                                              { Parameter::mix, 30.0f },
                                                              { Parameter::oversampling, 0.0f } });

inline std::map<juce::String, float> rawValuesById (TorvexProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[withId->getParameterID()] = withId->convertFrom0to1 (withId->getValue());

    return values;
}

// What a host hears while it is alive: each parameter's changes by index, and how many came
// outside a change gesture.
struct GestureWatch : juce::AudioProcessorListener
{
    explicit GestureWatch (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~GestureWatch() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++changes[index];
        outsideGestures += open[index] ? 0 : 1;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { open[index] = true; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { open[index] = false; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    GestureWatch (const GestureWatch&) = delete;
    GestureWatch& operator= (const GestureWatch&) = delete;

    juce::AudioProcessor& processor;
    std::map<int, int> changes;
    std::map<int, bool> open;
    int outsideGestures = 0;
};

} // namespace torvex::testing
