#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace torvex::host
{

struct ParameterRecord
{
    int index = 0;
    juce::String vst3Id;
    juce::String name;
    juce::String defaultText;
    juce::String currentText;
    int numSteps = 0;
    bool discrete = false;
    bool isBypass = false;
};

std::vector<ParameterRecord> describeParameters (juce::AudioPluginInstance& instance);

// The VST 3 parameter id JUCE's client derives from a string id (hash, top bit cleared).
juce::uint32 vst3IdForStringId (const juce::String& stringId);

// Finds a parameter by JUCE string id (through its hash), VST 3 id or name.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& key);

// Parses a value in the parameter's own units: a number within its range for a continuous
// parameter, one of its step texts (any case) for a discrete one. Gives the normalised value.
juce::Result
parseParameterValue (const juce::AudioProcessorParameter& parameter, const juce::String& text, float& normalised);

// Applies "ID=VALUE" settings in order; stops at the first bad one.
juce::Result applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings);

} // namespace torvex::host
