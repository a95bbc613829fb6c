#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvex::host
{

// State as a .vstpreset (the VST 3 preset file format: component and controller state).
// loadState also fails when the plug-in ignores a well-formed preset (a VST 3 plug-in can report
// success for a state it did not apply) and then leaves the instance as it was.
juce::Result saveState (juce::AudioPluginInstance& instance, const juce::File& file);
juce::Result loadState (juce::AudioPluginInstance& instance, const juce::File& file);

} // namespace torvex::host
