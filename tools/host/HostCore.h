#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "DemoSignal.h"
#include "StrictNumber.h"
#include "presets/VstPresetFormat.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A small VST 3 host: loads a bundle through JUCE's VST3PluginFormat exactly as a DAW does and
// never links the plug-in's own code. Shared by the torvex-host tool and its tests.
namespace torvex::host
{

// One class as the module's factory registers it (PClassInfo, PClassInfo2 where offered).
struct ClassRecord
{
    juce::String category;
    juce::String subCategories;
    juce::String name;
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;
    juce::String classId; // 32 hex digits, in the byte order of the TUID
    int cardinality = 0;
    juce::uint32 classFlags = 0;
    bool hasInfo2 = false;
};

struct FactoryRecord
{
    juce::String vendor;
    juce::String url;
    juce::String email;
    int flags = 0;
    std::vector<ClassRecord> classes;
};

// The module binary inside a bundle: Contents/<machine>-linux/<bundle name>.so.
juce::File moduleBinaryOf (const juce::File& bundle);

// Fails with a one-line reason unless the path is a VST 3 bundle folder with its module binary.
juce::Result checkBundle (const juce::File& bundle);

// Opens the module on its own (entry, factory, exit) to read what the factory carries; JUCE's
// PluginDescription drops the SDK version and the classes that are not audio effects.
juce::Result readFactory (const juce::File& bundle, FactoryRecord& record);

// The VST 3 SDK's moduleinfo.json document for the bundle (its Contents/Resources/moduleinfo.json),
// built from a factory record read from the module itself.
juce::var moduleInfoOf (const juce::File& bundle, const FactoryRecord& factory);

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Scans the bundle and creates an instance of its first audio effect class.
juce::Result
loadPlugin (const juce::File& bundle, LoadedPlugin& plugin, double sampleRate = 48000.0, int blockSize = 512);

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

// Dispatches the host's messages and window events for the given time, sleeping a millisecond
// whenever none is waiting, as JUCE's runDispatchLoopUntil does. JUCE compiles that only with
// modal loops permitted, and the project's JUCE is built as the plug-in's, without them.
void dispatchMessagesFor (int milliseconds);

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

// True when both paths name the same file once links and relative parts are resolved.
bool isSameFile (const juce::File& a, const juce::File& b);

// State as a .vstpreset (the VST 3 preset file format: component and controller state).
// loadState also fails when the plug-in ignores a well-formed preset (a VST 3 plug-in can report
// success for a state it did not apply) and then leaves the instance as it was.
juce::Result saveState (juce::AudioPluginInstance& instance, const juce::File& file);
juce::Result loadState (juce::AudioPluginInstance& instance, const juce::File& file);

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

// Call first in main, before any X call. JUCE sets up Xlib's thread support and a forgiving X
// error handler only for its own applications; a host that embeds plug-in windows needs both
// (otherwise Xlib's default handler ends the process on the first harmless X error).
void initialiseHostProcess();

struct EditorCapture
{
    int width = 0;
    int height = 0;
    juce::Image image;
    bool hadEditor = false;
};

// Opens the instance's editor in a top-level window, runs the message loop for the given time
// while a thread processes noise through the instance, grabs the window's pixels and closes.
// contentScale is what a host on a scaled desktop tells the view (VST 3 content scale).
juce::Result captureEditor (juce::AudioPluginInstance& instance,
                            int runMilliseconds,
                            EditorCapture& capture,
                            float contentScale = 1.0f);

// The same audio and message loop for the same time with the editor closed: the baseline that the
// editor's CPU cost is measured against. With emptyWindow, the host's window is shown all the same,
// with nothing in it, so that what the host's own window costs is in the baseline too.
juce::Result runWithEditorClosed (juce::AudioPluginInstance& instance,
                                  int runMilliseconds,
                                  bool emptyWindow = false,
                                  float contentScale = 1.0f);

} // namespace torvex::host
