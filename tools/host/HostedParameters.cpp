#include "HostedParameters.h"
#include "StrictNumber.h"

#include <cmath>

namespace torvex::host
{

juce::uint32 vst3IdForStringId (const juce::String& stringId)
{
    // Clearing the top bit keeps the id within 31 bits: a hash of -1 becomes 2147483647.
    return static_cast<juce::uint32> (stringId.hashCode()) & 0x7fffffffu;
}

std::vector<ParameterRecord> describeParameters (juce::AudioPluginInstance& instance)
{
    std::vector<ParameterRecord> records;
    // Null when the plug-in has no bypass parameter, in which case isBypass stays false in every
    // record.
    const auto* bypass = instance.getBypassParameter();

    for (auto* parameter : instance.getParameters())
    {
        ParameterRecord record;
        record.index = parameter->getParameterIndex();
        record.name = parameter->getName (256);
        record.defaultText = parameter->getText (parameter->getDefaultValue(), 256);
        record.currentText = parameter->getCurrentValueAsText();
        record.numSteps = parameter->getNumSteps();
        record.discrete = parameter->isDiscrete();
        record.isBypass = parameter == bypass;

        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            record.vst3Id = hosted->getParameterID();

        records.push_back (record);
    }

    return records;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& key)
{
    // The key is compared both as given and hashed, so a string id and a decimal VST 3 id both
    // work.
    const auto hashedId = juce::String (vst3IdForStringId (key));
    juce::AudioProcessorParameter* byName = nullptr;

    for (auto* parameter : instance.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto id = hosted->getParameterID();

            if (id == key || id == hashedId)
                return parameter;
        }

        // A name match is only remembered, because a later parameter may still match by id, and
        // ids win. Among equal names the first is kept.
        if (byName == nullptr && parameter->getName (256).equalsIgnoreCase (key))
            byName = parameter;
    }

    return byName;
}

juce::Result
parseParameterValue (const juce::AudioProcessorParameter& parameter, const juce::String& text, float& normalised)
{
    const auto name = parameter.getName (256);
    const auto numSteps = parameter.getNumSteps();
    const bool continuous = numSteps <= 1 || numSteps >= juce::AudioProcessor::getDefaultNumParameterSteps();

    if (! continuous)
    {
        juce::StringArray choices;

        for (int step = 0; step < numSteps; ++step)
        {
            const auto value = static_cast<float> (step) / static_cast<float> (numSteps - 1);
            const auto choice = parameter.getText (value, 256);
            choices.add (choice);

            if (choice.equalsIgnoreCase (text.trim()))
            {
                normalised = value;
                return juce::Result::ok();
            }
        }

        return juce::Result::fail ("invalid value \"" + text + "\" for " + name + ": expected one of " +
                                   choices.joinIntoString (", "));
    }

    double value = 0.0;

    if (! parseStrictNumber (text.trim().toRawUTF8(), value))
        return juce::Result::fail ("invalid value \"" + text + "\" for " + name + ": not a number");

    // The host learns a parameter's range only from the texts at its two ends.
    double minimum = 0.0;
    double maximum = 0.0;

    if (! parseStrictNumber (parameter.getText (0.0f, 256).trim().toRawUTF8(), minimum) ||
        ! parseStrictNumber (parameter.getText (1.0f, 256).trim().toRawUTF8(), maximum))
        return juce::Result::fail (name + " does not show its range as numbers");

    const auto tolerance = 1.0e-9 * std::max (1.0, std::abs (maximum - minimum));

    if (value < minimum - tolerance || value > maximum + tolerance)
        return juce::Result::fail ("value " + text.trim() + " out of range for " + name + " (" +
                                   parameter.getText (0.0f, 256) + " to " + parameter.getText (1.0f, 256) + ")");

    normalised = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text.trim()));
    return juce::Result::ok();
}

juce::Result applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings)
{
    for (const auto& setting : settings)
    {
        const auto equals = setting.indexOfChar ('=');

        // Catches both a missing sign (-1) and an empty key (0). Only the first sign splits, so
        // "Gain=-3" gives "Gain" and "-3".
        if (equals <= 0)
            return juce::Result::fail ("bad setting \"" + setting + "\": expected ID=VALUE");

        const auto key = setting.substring (0, equals).trim();
        auto* parameter = findParameter (instance, key);

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter id \"" + key + "\"");

        float normalised = 0.0f;

        if (auto parsed = parseParameterValue (*parameter, setting.substring (equals + 1), normalised); parsed.failed())
            return parsed;

        // Takes effect at once, so settings ahead of a bad one stay applied.
        parameter->setValueNotifyingHost (normalised);
    }

    return juce::Result::ok();
}

} // namespace torvex::host
