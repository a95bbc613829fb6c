#include "Parameters.h"

namespace torvex
{

namespace
{
constexpr int parameterVersionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, parameterVersionHint };

    switch (spec.kind)
    {
    case ParameterKind::choice:
        return std::make_unique<juce::AudioParameterChoice> (
            id, spec.name, toStringArray (spec.choices), static_cast<int> (spec.defaultValue));
    case ParameterKind::onOff:
        return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);
    case ParameterKind::number:
        break;
    }

    return std::make_unique<juce::AudioParameterFloat> (
        id, spec.name, juce::NormalisableRange<float> (spec.start, spec.end, spec.step, 1.0f), spec.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
        layout.add (makeParameter (spec));

    return layout;
}

ParameterHandles::ParameterHandles (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& spec : parameterTable)
    {
        objects[indexOf (spec.parameter)] = state.getParameter (spec.id);
        rawValues[indexOf (spec.parameter)] = state.getRawParameterValue (spec.id);
    }
}

ParameterValues ParameterHandles::currentValues() const noexcept
{
    ParameterValues values;

    for (const auto& spec : parameterTable)
        values[spec.parameter] = rawValue (spec.parameter);

    return values;
}

void ParameterHandles::apply (const ParameterValues& values) const
{
    for (const auto& spec : parameterTable)
    {
        auto& parameter = (*this)[spec.parameter];
        const auto normalised = parameter.convertTo0to1 (values[spec.parameter]);

        if (normalised == parameter.getValue())
            continue;

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }
}

} // namespace torvex
