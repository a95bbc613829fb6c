#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvex::host
{

// The project's own drum-and-bass-like test signal: stereo, deterministic, synthesised here.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);

} // namespace torvex::host
