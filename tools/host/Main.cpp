#include "EditorCapture.h"
#include "commands/Command.h"

#include <iostream>
#include <new>

namespace
{

using namespace torvex::host::cli;

// The commands in the order --help lists them.
std::vector<Command> commandTable()
{
    return {
        { "info", "BUNDLE [--json]", 1, {}, runInfo },
        { "state save",
          "BUNDLE FILE [--preset FILE] [--set ID=VALUE ...] [--json]",
          2,
          { "--preset", "--set" },
          runStateSave },
        { "state load", "BUNDLE FILE [--json]", 2, {}, runStateLoad },
        { "render",
          "BUNDLE IN.wav OUT.wav [--preset FILE] [--set ID=VALUE ...] [--block N]\n"
          "                     [--format f32|i16|i24] [--json]",
          3,
          { "--preset", "--set", "--block", "--format" },
          runRender },
        { "editor",
          "BUNDLE OUT.png [--preset FILE] [--set ID=VALUE ...] [--scale S] [--seconds N]\n"
          "                     [--closed | --empty-window] [--json]",
          2,
          { "--preset", "--set", "--scale", "--seconds", "--closed", "--empty-window" },
          runEditor },
        { "demo", "OUT.wav [--seconds N] [--format f32|i16|i24] [--json]", 1, { "--seconds", "--format" }, runDemo },
        { "moduleinfo", "BUNDLE OUT.json", 2, {}, runModuleInfo },
        { "presets", "BUNDLE [--folder DIR] [--json]", 1, { "--folder" }, runPresets },
    };
}

} // namespace

int main (int argc, char** argv)
{
    torvex::host::initialiseHostProcess();
    // Declared outside the try block, so JUCE stays initialised until every handler has finished.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        return runCommandLine (commandTable(), argc, argv);
    }
    catch (const UsageError& error)
    {
        std::cerr << "torvex-host: " << error.message << " (see torvex-host --help)" << std::endl;
        return exitUsage;
    }
    catch (const Failure& failure)
    {
        std::cerr << "torvex-host: " << failure.message << std::endl;
        return exitFailure;
    }
    catch (const std::bad_alloc&)
    {
        // Reading, rendering and writing name what they could not allocate; this is the rest.
        std::cerr << "torvex-host: out of memory" << std::endl;
        return exitFailure;
    }
}
