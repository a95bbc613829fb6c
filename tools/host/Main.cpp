#include "HostCore.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>

namespace
{

using namespace torvex::host;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr double progressMinimumSeconds = 20.0; // shorter renders finish before a bar helps

const char* const usageText =
    "usage:\n"
    "  torvex-host info BUNDLE [--json]\n"
    "  torvex-host state save BUNDLE FILE [--preset FILE] [--set ID=VALUE ...] [--json]\n"
    "  torvex-host state load BUNDLE FILE [--json]\n"
    "  torvex-host render BUNDLE IN.wav OUT.wav [--preset FILE] [--set ID=VALUE ...] [--block N]\n"
    "                     [--format f32|i16|i24] [--json]\n"
    "  torvex-host editor BUNDLE OUT.png [--set ID=VALUE ...] [--scale S] [--seconds N]\n"
    "                     [--closed | --empty-window] [--json]\n"
    "  torvex-host demo OUT.wav [--seconds N] [--format f32|i16|i24] [--json]\n"
    "  torvex-host moduleinfo BUNDLE OUT.json\n";

struct UsageError
{
    juce::String message;
};

struct Arguments
{
    juce::StringArray positional;
    juce::StringArray settings;
    juce::String block;
    juce::String format;
    juce::String seconds;
    juce::String preset;
    juce::String editorScale;
    bool editorClosed = false;
    bool editorEmptyWindow = false;
    bool json = false;
    bool help = false;
};

Arguments parseArguments (int argc, char** argv)
{
    Arguments args;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);
        auto valueOf = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw UsageError { arg + " needs a value" };

            return juce::String::fromUTF8 (argv[++i]);
        };

        if (arg == "--json")
            args.json = true;
        else if (arg == "--help" || arg == "-h")
            args.help = true;
        else if (arg == "--set")
            args.settings.add (valueOf());
        else if (arg.startsWith ("--set="))
            args.settings.add (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg == "--block")
            args.block = valueOf();
        else if (arg == "--format")
            args.format = valueOf();
        else if (arg == "--seconds")
            args.seconds = valueOf();
        else if (arg == "--preset")
            args.preset = valueOf();
        else if (arg == "--scale")
            args.editorScale = valueOf();
        else if (arg == "--closed")
            args.editorClosed = true;
        else if (arg == "--empty-window")
            args.editorEmptyWindow = true;
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg };
        else
            args.positional.add (arg);
    }

    return args;
}

void expectPositional (const Arguments& args, int count, const juce::String& command)
{
    if (args.positional.size() != count)
        throw UsageError { command + " expects " + juce::String (count - 1) + " argument(s), got " +
                           juce::String (args.positional.size() - 1) };
}

void rejectOptions (const Arguments& args, bool settings, bool block, bool format, bool seconds)
{
    if (! settings && ! args.settings.isEmpty())
        throw UsageError { "--set does not apply to this command" };
    if (! block && args.block.isNotEmpty())
        throw UsageError { "--block does not apply to this command" };
    if (! format && args.format.isNotEmpty())
        throw UsageError { "--format does not apply to this command" };
    if (! seconds && args.seconds.isNotEmpty())
        throw UsageError { "--seconds does not apply to this command" };
}

juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

struct Failure
{
    juce::String message;
};

void check (const juce::Result& result)
{
    if (result.failed())
        throw Failure { result.getErrorMessage() };
}

juce::var parametersAsJson (const std::vector<ParameterRecord>& parameters)
{
    juce::Array<juce::var> list;

    for (const auto& p : parameters)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("index", p.index);
        object->setProperty ("vst3Id", p.vst3Id);
        object->setProperty ("name", p.name);
        object->setProperty ("default", p.defaultText);
        object->setProperty ("current", p.currentText);
        object->setProperty ("steps", p.numSteps);
        object->setProperty ("discrete", p.discrete);
        object->setProperty ("bypass", p.isBypass);
        list.add (juce::var (object));
    }

    return list;
}

void printParameters (const std::vector<ParameterRecord>& parameters)
{
    std::cout << "parameters:\n";
    std::cout << "  " << juce::String ("#").paddedRight (' ', 3) << juce::String ("vst3 id").paddedRight (' ', 12)
              << juce::String ("name").paddedRight (' ', 15) << juce::String ("default").paddedRight (' ', 9)
              << juce::String ("current").paddedRight (' ', 9) << juce::String ("steps").paddedRight (' ', 12)
              << "bypass\n";

    for (const auto& p : parameters)
        std::cout << "  " << juce::String (p.index).paddedRight (' ', 3) << p.vst3Id.paddedRight (' ', 12)
                  << p.name.paddedRight (' ', 15) << p.defaultText.paddedRight (' ', 9)
                  << p.currentText.paddedRight (' ', 9)
                  << (p.discrete ? juce::String (p.numSteps) : juce::String ("continuous")).paddedRight (' ', 12)
                  << (p.isBypass ? "yes" : "no") << "\n";
}

void printJson (const juce::var& value)
{
    std::cout << juce::JSON::toString (value, false) << std::endl;
}

LoadedPlugin loadWithSettings (const juce::File& bundle, const juce::StringArray& settings)
{
    LoadedPlugin plugin;
    check (loadPlugin (bundle, plugin));
    check (applySettings (*plugin.instance, settings));
    return plugin;
}

// A preset file (.vstpreset) restored first, so that settings adjust it.
LoadedPlugin loadWithPreset (const juce::File& bundle, const juce::String& preset, const juce::StringArray& settings)
{
    LoadedPlugin plugin;
    check (loadPlugin (bundle, plugin));

    if (preset.isNotEmpty())
        check (loadState (*plugin.instance, fileArgument (preset)));

    check (applySettings (*plugin.instance, settings));
    return plugin;
}

int runInfo (const Arguments& args)
{
    expectPositional (args, 2, "info");
    rejectOptions (args, false, false, false, false);
    const auto bundle = fileArgument (args.positional[1]);

    FactoryRecord factory;
    check (readFactory (bundle, factory));

    LoadedPlugin plugin;
    check (loadPlugin (bundle, plugin));
    auto& instance = *plugin.instance;
    const auto& description = plugin.description;

    const auto latencyBeforePrepare = instance.getLatencySamples();

    std::vector<std::pair<juce::String, bool>> layouts;
    for (const auto& layoutCase : layoutCases())
        layouts.emplace_back (layoutCase.label, acceptsLayout (instance, layoutCase));

    auto stereo = instance.getBusesLayout();
    stereo.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    stereo.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    instance.setBusesLayout (stereo);
    const auto latencyAfterPrepare = prepareInstance (instance, 48000.0, 512);
    const auto hostCachedLatency = instance.getLatencySamples();
    instance.releaseResources();

    juce::StringArray programs;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add (instance.getProgramName (i));

    const auto parameters = describeParameters (instance);
    const auto uniqueId = juce::String::toHexString (description.uniqueId).paddedLeft ('0', 8);

    if (args.json)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("bundle", bundle.getFullPathName());
        root->setProperty ("name", description.name);
        root->setProperty ("vendor", description.manufacturerName);
        root->setProperty ("version", description.version);
        root->setProperty ("category", description.category);
        root->setProperty ("uniqueId", uniqueId);
        root->setProperty ("instanceName", instance.getName());

        auto* factoryObject = new juce::DynamicObject();
        factoryObject->setProperty ("vendor", factory.vendor);
        factoryObject->setProperty ("url", factory.url);
        factoryObject->setProperty ("email", factory.email);
        factoryObject->setProperty ("flags", factory.flags);
        juce::Array<juce::var> classes;

        for (const auto& c : factory.classes)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("category", c.category);
            object->setProperty ("subCategories", c.subCategories);
            object->setProperty ("name", c.name);
            object->setProperty ("vendor", c.vendor);
            object->setProperty ("version", c.version);
            object->setProperty ("sdkVersion", c.sdkVersion);
            object->setProperty ("classId", c.classId);
            object->setProperty ("cardinality", c.cardinality);
            object->setProperty ("classFlags", static_cast<int> (c.classFlags));
            classes.add (juce::var (object));
        }

        factoryObject->setProperty ("classes", classes);
        root->setProperty ("factory", juce::var (factoryObject));
        root->setProperty ("latencyBeforePrepare", latencyBeforePrepare);
        root->setProperty ("latencyAt48kHz512", latencyAfterPrepare);
        root->setProperty ("latencyHostCached", hostCachedLatency);
        root->setProperty ("tailSeconds", instance.getTailLengthSeconds());
        root->setProperty ("programs", programs);
        root->setProperty ("hasEditor", instance.hasEditor());
        root->setProperty ("acceptsMidi", instance.acceptsMidi());
        root->setProperty ("producesMidi", instance.producesMidi());

        auto* layoutObject = new juce::DynamicObject();
        for (const auto& [label, accepted] : layouts)
            layoutObject->setProperty (label, accepted);

        root->setProperty ("layouts", juce::var (layoutObject));
        root->setProperty ("parameters", parametersAsJson (parameters));
        printJson (juce::var (root));
        return exitOk;
    }

    std::cout << description.name << " by " << description.manufacturerName << ", version " << description.version
              << "\n"
              << "  bundle        " << bundle.getFullPathName() << "\n"
              << "  category      " << description.category << "\n"
              << "  unique id     " << uniqueId << "\n"
              << "  latency       " << latencyBeforePrepare << " samples before prepare, " << latencyAfterPrepare
              << " after prepare at 48 kHz / 512 (JUCE host's cached value: " << hostCachedLatency << ")\n"
              << "  tail          " << instance.getTailLengthSeconds() << " s\n"
              << "  programs      " << programs.size() << " (" << programs.joinIntoString (", ", 0, -1).quoted()
              << ")\n"
              << "  editor        " << (instance.hasEditor() ? "yes" : "no") << "\n"
              << "  midi          in " << (instance.acceptsMidi() ? "yes" : "no") << ", out "
              << (instance.producesMidi() ? "yes" : "no") << "\n";

    std::cout << "layouts:\n";
    for (const auto& [label, accepted] : layouts)
        std::cout << "  " << label.paddedRight (' ', 18) << (accepted ? "accepted" : "refused") << "\n";

    std::cout << "factory: vendor " << factory.vendor.quoted() << ", url " << factory.url.quoted() << ", email "
              << factory.email.quoted() << ", flags " << factory.flags << "\n";

    for (const auto& c : factory.classes)
        std::cout << "  class " << c.category.quoted() << ": name " << c.name.quoted() << ", sub-categories "
                  << c.subCategories.quoted() << ", vendor " << c.vendor.quoted() << ", version " << c.version.quoted()
                  << ", sdk " << c.sdkVersion.quoted() << ", cardinality 0x"
                  << juce::String::toHexString (c.cardinality) << ", flags " << static_cast<int> (c.classFlags)
                  << ", cid " << c.classId << "\n";

    printParameters (parameters);
    return exitOk;
}

int runState (const Arguments& args)
{
    if (args.positional.size() < 2 || (args.positional[1] != "save" && args.positional[1] != "load"))
        throw UsageError { "state expects save or load" };

    const bool saving = args.positional[1] == "save";
    expectPositional (args, 4, "state " + args.positional[1]);
    rejectOptions (args, saving, false, false, false);

    const auto bundle = fileArgument (args.positional[2]);
    const auto file = fileArgument (args.positional[3]);
    check (checkBundle (bundle));

    if (saving && file.isDirectory())
        throw Failure { "state file is a folder: " + file.getFullPathName() };

    auto plugin = saving ? loadWithPreset (bundle, args.preset, args.settings) : loadWithSettings (bundle, {});

    if (saving)
        check (saveState (*plugin.instance, file));
    else
        check (loadState (*plugin.instance, file));

    // Let the controller's parameter notifications reach the host side before reading them.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto parameters = describeParameters (*plugin.instance);

    if (args.json)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty (saving ? "saved" : "loaded", file.getFullPathName());
        root->setProperty ("parameters", parametersAsJson (parameters));
        printJson (juce::var (root));
    }
    else
    {
        std::cout << (saving ? "saved " : "loaded ") << file.getFullPathName() << "\n";
        printParameters (parameters);
    }

    return exitOk;
}

void showProgress (double fraction)
{
    constexpr int width = 40;
    const auto filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
    std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
              << std::string (static_cast<size_t> (width - filled), ' ') << "] " << juce::roundToInt (fraction * 100.0)
              << "%" << std::flush;
}

juce::String formatDb (float gain)
{
    const auto db = decibelsFromGain (gain);
    return std::isfinite (db) ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
}

int runRender (const Arguments& args)
{
    expectPositional (args, 4, "render");
    rejectOptions (args, true, true, true, false);

    const auto bundle = fileArgument (args.positional[1]);
    const auto inputFile = fileArgument (args.positional[2]);
    const auto outputFile = fileArgument (args.positional[3]);

    RenderOptions options;

    if (args.block.isNotEmpty())
    {
        options.blockSize = args.block.getIntValue();

        if (! args.block.containsOnly ("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
            throw UsageError { "--block expects a whole number of samples from 1 to 65536" };
    }

    SampleFormat requestedFormat = SampleFormat::float32;

    if (args.format.isNotEmpty() && ! parseFormat (args.format, requestedFormat))
        throw UsageError { "--format expects f32, i16 or i24" };

    check (checkBundle (bundle));

    if (isSameFile (inputFile, outputFile))
        throw Failure { "output would overwrite the input: " + outputFile.getFullPathName() };

    if (outputFile.isDirectory())
        throw Failure { "output is a folder: " + outputFile.getFullPathName() };

    WavData input;
    check (readWav (inputFile, input));

    auto plugin = loadWithPreset (bundle, args.preset, args.settings);

    const auto seconds = input.audio.getNumSamples() / input.sampleRate;

    if (::isatty (STDERR_FILENO) && seconds >= progressMinimumSeconds)
        options.progress = showProgress;

    juce::AudioBuffer<float> output;
    RenderReport report;
    check (renderBuffer (*plugin.instance, input.audio, input.sampleRate, options, output, report));

    if (options.progress)
        std::cerr << "\n";

    const auto format = args.format.isNotEmpty() ? requestedFormat : input.format;
    check (writeWav (outputFile, output, input.sampleRate, format));

    if (args.json)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("output", outputFile.getFullPathName());
        root->setProperty ("inputSamples", report.inputSamples);
        root->setProperty ("outputSamples", report.outputSamples);
        root->setProperty ("sampleRate", input.sampleRate);
        root->setProperty ("channels", output.getNumChannels());
        root->setProperty ("format", describeFormat (format));
        root->setProperty ("latencySamples", report.latencySamples);
        root->setProperty ("tailSamples", report.tailSamples);
        root->setProperty ("inputPeakDb", decibelsFromGain (report.inputPeak));
        root->setProperty ("outputPeakDb", decibelsFromGain (report.outputPeak));
        root->setProperty ("clipped", format != SampleFormat::float32 && report.outputPeak > 1.0f);
        root->setProperty ("gainReduction", "not available to a VST 3 host");
        printJson (juce::var (root));
    }
    else
    {
        std::cout << "rendered " << juce::String (report.outputSamples / input.sampleRate, 3) << " s ("
                  << report.outputSamples << " samples incl. " << report.tailSamples << " tail, "
                  << output.getNumChannels() << " ch, " << input.sampleRate << " Hz, " << describeFormat (format)
                  << "), peak in " << formatDb (report.inputPeak) << ", out " << formatDb (report.outputPeak)
                  << (format != SampleFormat::float32 && report.outputPeak > 1.0f ? " (clipped in the file)" : "")
                  << ", latency " << report.latencySamples
                  << " samples compensated, gain reduction not reported (a VST 3 host cannot read it)\n";
    }

    return exitOk;
}

int runEditor (const Arguments& args)
{
    expectPositional (args, 3, "editor");
    rejectOptions (args, true, false, false, true);

    const auto bundle = fileArgument (args.positional[1]);
    const auto pngFile = fileArgument (args.positional[2]);
    check (checkBundle (bundle));

    if (pngFile.isDirectory())
        throw Failure { "output is a folder: " + pngFile.getFullPathName() };

    auto seconds = 1.0;

    if (args.seconds.isNotEmpty())
    {
        seconds = args.seconds.getDoubleValue();

        if (! args.seconds.containsOnly ("0123456789.") || seconds < 0.1 || seconds > 600.0)
            throw UsageError { "--seconds expects a number from 0.1 to 600" };
    }

    // The host's content scale, as a DAW on a scaled desktop passes it to the view.
    auto scale = 1.0f;

    if (args.editorScale.isNotEmpty())
    {
        scale = args.editorScale.getFloatValue();

        if (! args.editorScale.containsOnly ("0123456789.") || scale < 0.5f || scale > 4.0f)
            throw UsageError { "--scale expects a number from 0.5 to 4" };
    }

    auto plugin = loadWithSettings (bundle, args.settings);
    const auto runMs = juce::roundToInt (seconds * 1000.0);

    if (args.editorClosed && args.editorEmptyWindow)
        throw UsageError { "--closed and --empty-window exclude each other" };

    // The CPU benchmark's baselines: the same audio for the same time, no editor, no screenshot;
    // with --empty-window, the host's own window stays up with nothing in it.
    if (args.editorClosed || args.editorEmptyWindow)
    {
        check (runWithEditorClosed (*plugin.instance, runMs, args.editorEmptyWindow, scale));
        std::cout << "audio ran " << seconds << " s with the editor closed"
                  << (args.editorEmptyWindow ? " and the host's window empty\n" : "\n");
        return exitOk;
    }

    EditorCapture capture;
    check (captureEditor (*plugin.instance, runMs, capture, scale));

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;

    if (! format.writeImageToStream (capture.image, png))
        throw Failure { "cannot encode the screenshot as PNG" };

    check (writeFileAtomically (pngFile, png.getMemoryBlock()));

    if (args.json)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("width", capture.width);
        root->setProperty ("height", capture.height);
        root->setProperty ("screenshot", pngFile.getFullPathName());
        printJson (juce::var (root));
    }
    else
    {
        std::cout << "editor " << capture.width << " x " << capture.height << ", screenshot saved to "
                  << pngFile.getFullPathName() << "\n";
    }

    return exitOk;
}

int runDemo (const Arguments& args)
{
    expectPositional (args, 2, "demo");
    rejectOptions (args, false, false, true, true);

    constexpr double sampleRate = 48000.0;
    double seconds = 20.0;

    if (args.seconds.isNotEmpty())
    {
        seconds = args.seconds.getDoubleValue();

        if (! args.seconds.containsOnly ("0123456789.") || seconds <= 0.0 || seconds > 600.0)
            throw UsageError { "--seconds expects a number above 0 and at most 600" };
    }

    SampleFormat format = SampleFormat::float32;

    if (args.format.isNotEmpty() && ! parseFormat (args.format, format))
        throw UsageError { "--format expects f32, i16 or i24" };

    const auto outputFile = fileArgument (args.positional[1]);

    if (outputFile.isDirectory())
        throw Failure { "output is a folder: " + outputFile.getFullPathName() };

    const auto audio = makeDemoSignal (sampleRate, seconds);
    check (writeWav (outputFile, audio, sampleRate, format));

    if (args.json)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("output", outputFile.getFullPathName());
        root->setProperty ("samples", audio.getNumSamples());
        root->setProperty ("sampleRate", sampleRate);
        root->setProperty ("format", describeFormat (format));
        printJson (juce::var (root));
    }
    else
    {
        std::cout << "demo signal: " << juce::String (seconds, 3) << " s, stereo, 48000 Hz, " << describeFormat (format)
                  << ", saved to " << outputFile.getFullPathName() << "\n";
    }

    return exitOk;
}

int runModuleInfo (const Arguments& args)
{
    expectPositional (args, 3, "moduleinfo");
    rejectOptions (args, false, false, false, false);

    const auto bundle = fileArgument (args.positional[1]);
    const auto outputFile = fileArgument (args.positional[2]);

    FactoryRecord factory;
    check (readFactory (bundle, factory));

    if (factory.classes.empty())
        throw Failure { "the module's factory registers no class: " + bundle.getFullPathName() };

    if (outputFile.isDirectory())
        throw Failure { "output is a folder: " + outputFile.getFullPathName() };

    if (const auto folder = outputFile.getParentDirectory(); ! folder.createDirectory())
        throw Failure { "cannot create " + folder.getFullPathName() };

    const auto text = juce::JSON::toString (moduleInfoOf (bundle, factory), false) + "\n";
    check (writeFileAtomically (outputFile, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())));

    if (args.json)
        std::cout << text;
    else
        std::cout << "moduleinfo: " << factory.classes.size() << " classes written to " << outputFile.getFullPathName()
                  << "\n";

    return exitOk;
}

int run (int argc, char** argv)
{
    const auto args = parseArguments (argc, argv);

    if (args.help || args.positional.isEmpty())
    {
        (args.help ? std::cout : std::cerr) << usageText;
        return args.help ? exitOk : exitUsage;
    }

    const auto& command = args.positional[0];

    if (args.preset.isNotEmpty() && command != "render" && ! (command == "state" && args.positional[1] == "save"))
        throw UsageError { "--preset applies only to render and state save" };

    if (command != "editor" && (args.editorScale.isNotEmpty() || args.editorClosed || args.editorEmptyWindow))
        throw UsageError { juce::String (args.editorClosed        ? "--closed"
                                         : args.editorEmptyWindow ? "--empty-window"
                                                                  : "--scale") +
                           " applies only to editor" };

    if (command == "info")
        return runInfo (args);
    if (command == "state")
        return runState (args);
    if (command == "render")
        return runRender (args);
    if (command == "editor")
        return runEditor (args);
    if (command == "demo")
        return runDemo (args);
    if (command == "moduleinfo")
        return runModuleInfo (args);

    throw UsageError { "unknown command " + command.quoted() };
}

} // namespace

int main (int argc, char** argv)
{
    initialiseHostProcess();
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        return run (argc, argv);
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
