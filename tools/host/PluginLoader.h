#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace torvex::host
{

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Scans the bundle and creates an instance of its first audio effect class.
juce::Result
loadPlugin (const juce::File& bundle, LoadedPlugin& plugin, double sampleRate = 48000.0, int blockSize = 512);

// The latency the component reports through IAudioProcessor::getLatencySamples.
int queryComponentLatency (juce::AudioPluginInstance& instance);

// prepareToPlay, then runs the message loop (up to the given time) until JUCE's cached latency
// matches what the component reports: the plug-in announces its new latency from its own
// message thread, so the notification reaches the host side through the host's message loop.
// Returns the component's latency.
int prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int settleMs = 500);

struct LayoutCase
{
    const char* label;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
};

std::vector<LayoutCase> layoutCases();

bool acceptsLayout (juce::AudioPluginInstance& instance, const LayoutCase& layoutCase);

} // namespace torvex::host
