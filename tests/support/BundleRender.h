#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The built VST 3 bundle for tests that link the plug-in's code and so cannot load the module in
// their own process: torvex-host loads it, as a DAW does, in a process of its own.
namespace torvex::testing
{

// Empty when the file is no readable WAV.
inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;

    if (reader != nullptr)
    {
        audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }

    return audio;
}

struct HostOutcome
{
    int exitCode = -1;
    juce::String output; // what torvex-host printed
    juce::var report; // its --json report
};

inline HostOutcome runHost (const juce::StringArray& arguments)
{
    juce::StringArray command { TORVEX_HOST_BINARY };
    command.addArray (arguments);
    command.add ("--json");

    HostOutcome result;
    juce::ChildProcess host;

    if (! host.start (command))
        return result;

    result.output = host.readAllProcessOutput();
    host.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (host.getExitCode());
    // The report is the one JSON document on standard output. The output read here has standard
    // error in it too, for the failure messages: a Debug build's JUCE prints its banner there first.
    const auto reportStart = result.output.startsWithChar ('{') ? 0 : result.output.indexOf ("\n{") + 1;
    result.report = juce::JSON::parse (result.output.substring (reportStart));
    return result;
}

// torvex-host's demo loop (drums and bass, 32-bit float stereo at 48 kHz).
inline HostOutcome writeDemoInput (const juce::File& file, double seconds)
{
    return runHost ({ "demo", file.getFullPathName(), "--seconds", juce::String (seconds), "--format", "f32" });
}

// torvex-host render of input to output, with further options such as "--preset FILE": a new
// instance of the module, offline, in 512-sample blocks, the latency removed and the tail added,
// written in the input's format.
inline HostOutcome
renderThroughTheBundle (const juce::File& input, const juce::File& output, const juce::StringArray& options = {})
{
    juce::StringArray arguments {
        "render", juce::File (TORVEX_BUNDLE_PATH).getFullPathName(), input.getFullPathName(), output.getFullPathName()
    };
    arguments.addArray (options);
    return runHost (arguments);
}

} // namespace torvex::testing
