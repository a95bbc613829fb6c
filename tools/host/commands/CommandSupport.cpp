#include "Command.h"
#include "PresetFile.h"

#include <sstream>

namespace torvex::host::cli
{

void check (const juce::Result& result)
{
    if (result.failed())
        throw Failure { result.getErrorMessage() };
}

// An absent option and an empty value both give an empty string; has() tells them apart.
juce::String Invocation::valueOf (const juce::String& option) const
{
    const auto found = options.find (option);
    return found != options.end() ? found->second : juce::String();
}

// A relative path is resolved against the working directory, while getChildFile takes an absolute
// one as it is.
juce::File Invocation::file (int argument) const
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (arguments[argument]);
}

double numberOption (const Invocation& invocation, const juce::String& option, double fallback, const NumberRule& rule)
{
    if (! invocation.has (option))
        return fallback;

    double value = 0.0;

    if (! parseStrictNumber (invocation.valueOf (option).toRawUTF8(), value, rule.form) || value < rule.minimum ||
        (value == rule.minimum && ! rule.minimumIncluded) || value > rule.maximum)
        throw UsageError { rule.message };

    return value;
}

// An empty result leaves the default to the caller: the demo takes float32, a render the input's
// format.
std::optional<SampleFormat> formatOption (const Invocation& invocation)
{
    if (! invocation.has ("--format"))
        return std::nullopt;

    SampleFormat format = SampleFormat::float32;

    if (! parseFormat (invocation.valueOf ("--format"), format))
        throw UsageError { "--format expects f32, i16 or i24" };

    return format;
}

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    // Reference counted: the returned var takes the reference that later deletes it.
    auto* object = new juce::DynamicObject();

    for (const auto& [name, value] : fields)
        object->setProperty (name, value);

    return juce::var (object);
}

// Gives numSteps for continuous parameters too, where the text table prints "continuous".
juce::var parametersAsJson (const std::vector<ParameterRecord>& parameters)
{
    juce::Array<juce::var> list;

    for (const auto& p : parameters)
        list.add (jsonObject ({ { "index", p.index },
                                { "vst3Id", p.vst3Id },
                                { "name", p.name },
                                { "default", p.defaultText },
                                { "current", p.currentText },
                                { "steps", p.numSteps },
                                { "discrete", p.discrete },
                                { "bypass", p.isBypass } }));

    return list;
}

std::string parametersAsText (const std::vector<ParameterRecord>& parameters)
{
    std::ostringstream text;
    text << "parameters:\n";
    // These widths must match those in the loop. paddedRight does not shorten, so a longer text
    // pushes its row's later columns right.
    text << "  " << juce::String ("#").paddedRight (' ', 3) << juce::String ("vst3 id").paddedRight (' ', 12)
         << juce::String ("name").paddedRight (' ', 15) << juce::String ("default").paddedRight (' ', 9)
         << juce::String ("current").paddedRight (' ', 9) << juce::String ("steps").paddedRight (' ', 12) << "bypass\n";

    for (const auto& p : parameters)
        text << "  " << juce::String (p.index).paddedRight (' ', 3) << p.vst3Id.paddedRight (' ', 12)
             << p.name.paddedRight (' ', 15) << p.defaultText.paddedRight (' ', 9) << p.currentText.paddedRight (' ', 9)
             << (p.discrete ? juce::String (p.numSteps) : juce::String ("continuous")).paddedRight (' ', 12)
             << (p.isBypass ? "yes" : "no") << "\n";

    return text.str();
}

LoadedPlugin loadConfigured (const juce::File& bundle, const Invocation& invocation)
{
    LoadedPlugin plugin;
    check (loadPlugin (bundle, plugin));

    // The parser erases an empty --preset, so a file name is present here.
    if (invocation.has ("--preset"))
        check (loadState (*plugin.instance,
                          juce::File::getCurrentWorkingDirectory().getChildFile (invocation.valueOf ("--preset"))));

    check (applySettings (*plugin.instance, invocation.settings));
    return plugin;
}

} // namespace torvex::host::cli
