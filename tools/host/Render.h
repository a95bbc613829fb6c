#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace torvex::host
{

enum class SampleFormat
{
    int16,
    int24,
    float32
};

juce::String describeFormat (SampleFormat format);
bool parseFormat (const juce::String& text, SampleFormat& format);

// The rates a DAW offers, from telephone audio to 384 kHz; the plug-in is exercised across this
// range. A rate outside it is a damaged or hostile header, not audio a host would run.
constexpr double minSampleRateHz = 8000.0;
constexpr double maxSampleRateHz = 384000.0;

// Fails with "sample rate X Hz is outside 8000 to 384000 Hz" unless the rate is in that range.
juce::Result checkSampleRate (double sampleRate);

struct RenderOptions
{
    int blockSize = 512;
    bool hostBypass = false; // drive the block through processBlockBypassed, as a DAW's bypass does
    std::function<void (double fraction)> progress;
};

struct RenderReport
{
    juce::int64 inputSamples = 0;
    juce::int64 outputSamples = 0;
    int latencySamples = 0;
    int tailSamples = 0;
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
};

// Offline bounce of a whole buffer: prepares the instance for the buffer's channel count,
// drops the first latency samples and flushes with silence, so output sample n lines up with
// input sample n; the output runs on for the plug-in's tail after the input ends. Fails (rather
// than throwing) when the output buffer cannot be allocated.
juce::Result renderBuffer (juce::AudioPluginInstance& instance,
                           const juce::AudioBuffer<float>& input,
                           double sampleRate,
                           const RenderOptions& options,
                           juce::AudioBuffer<float>& output,
                           RenderReport& report);

struct WavData
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    SampleFormat format = SampleFormat::float32;
};

// Both fail with a one-line reason, never throw, when memory for the samples runs out.
juce::Result readWav (const juce::File& file, WavData& data);
juce::Result
writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, SampleFormat format);

float decibelsFromGain (float gain);

} // namespace torvex::host
