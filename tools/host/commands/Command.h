#pragma once

#include "HostedParameters.h"
#include "PluginLoader.h"
#include "Render.h"
#include "StrictNumber.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

// torvex-host's commands: each reads an Invocation (its arguments and options, already checked
// against its row of the command table) and returns an Outcome that one printer writes.
namespace torvex::host::cli
{

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Exits with exitUsage and points at --help.
struct UsageError
{
    juce::String message;
};

// Exits with exitFailure.
struct Failure
{
    juce::String message;
};

void check (const juce::Result& result);

struct Invocation
{
    juce::StringArray arguments; // the positional arguments after the command's name
    juce::StringArray settings; // every --set, in order
    std::map<juce::String, juce::String> options; // the last value of every other option given

    bool has (const juce::String& option) const { return options.count (option) != 0; }
    juce::String valueOf (const juce::String& option) const;
    juce::File file (int argument) const;
};

// What an option that takes a number accepts; its message is the usage error for anything else.
struct NumberRule
{
    double minimum;
    double maximum;
    bool minimumIncluded;
    NumberForm form;
    const char* message;
};

// The option's number read by the strict parser and checked against the rule; the fallback
// when the option is not given.
double numberOption (const Invocation& invocation, const juce::String& option, double fallback, const NumberRule& rule);

// --format when given.
std::optional<SampleFormat> formatOption (const Invocation& invocation);

// What a command reports: its fields, which --json prints as one JSON object, and the text the
// command prints otherwise. A command without a JSON form prints its text either way.
struct Outcome
{
    juce::var fields;
    std::string text;
};

// A JSON object with its fields in the order given.
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields);

using Handler = std::function<Outcome (const Invocation&)>;

// A row of the command table. The name may be two words ("state save"); arguments are the
// positional ones after it.
struct Command
{
    const char* name;
    const char* usage; // its lines of --help
    int arguments;
    juce::StringArray options; // beside --json and --help, which every command takes
    Handler handler;
};

// Reads the command line against the table, runs the command and prints its outcome; gives the
// exit code. Usage errors and failures are thrown to the caller.
int runCommandLine (const std::vector<Command>& table, int argc, char** argv);

// Shared by the commands' outcomes.
juce::var parametersAsJson (const std::vector<ParameterRecord>& parameters);
std::string parametersAsText (const std::vector<ParameterRecord>& parameters);

// A loaded instance with the invocation's settings applied; with a preset file (a .vstpreset) named,
// that is restored first so that the settings adjust it.
LoadedPlugin loadConfigured (const juce::File& bundle, const Invocation& invocation);

Outcome runInfo (const Invocation&);
Outcome runStateSave (const Invocation&);
Outcome runStateLoad (const Invocation&);
Outcome runRender (const Invocation&);
Outcome runEditor (const Invocation&);
Outcome runDemo (const Invocation&);
Outcome runModuleInfo (const Invocation&);
Outcome runPresets (const Invocation&);

} // namespace torvex::host::cli
