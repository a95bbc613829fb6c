#include "DiagnosticInfo.h"

#include "dsp/SimdKernels.h"
#include "processor/TorvexProcessor.h"

#include <charconv>

namespace torvex
{
namespace
{

juce::String formatName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
    case juce::AudioProcessor::wrapperType_VST3:
        return "VST 3";
    case juce::AudioProcessor::wrapperType_LV2:
        return "LV2";
    case juce::AudioProcessor::wrapperType_Undefined:
    case juce::AudioProcessor::wrapperType_VST:
    case juce::AudioProcessor::wrapperType_AudioUnit:
    case juce::AudioProcessor::wrapperType_AudioUnitv3:
    case juce::AudioProcessor::wrapperType_AAX:
    case juce::AudioProcessor::wrapperType_Standalone:
    case juce::AudioProcessor::wrapperType_Unity:
        break;
    }

    return "not a plug-in format";
}

// The shortest fixed-point text that reads back as the same float: no exponent, which the host
// tool's strict number reader refuses.
juce::String exactText (float value)
{
    char text[64] {};
    const auto result = std::to_chars (text, text + sizeof (text) - 1, value, std::chars_format::fixed);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

} // namespace

juce::String settingsAsHostOptions (const TorvexProcessor& processor)
{
    juce::StringArray options;

    for (const auto& spec : parameterTable)
    {
        const auto& parameter = processor.parameterHandles[spec.parameter];
        const auto value = parameter.getValue();
        const auto text = spec.kind != ParameterKind::number ? parameter.getText (value, 0)
                                                             : exactText (parameter.convertFrom0to1 (value));
        options.add ("--set " + juce::String (spec.id) + "=" + text);
    }

    return options.joinIntoString (" ");
}

juce::String diagnosticInfo (const TorvexProcessor& processor)
{
    juce::StringArray lines;
    lines.add (juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString + ", " +
               formatName (processor.wrapperType));
    lines.add ("Host: " + juce::String (juce::PluginHostType().getHostDescription()));
    lines.add ("Operating system: " + juce::SystemStats::getOperatingSystemName() +
               (juce::SystemStats::isOperatingSystem64Bit() ? " (64-bit)" : ""));
    lines.add ("Sample rate: " + juce::String (processor.getSampleRate(), 0) + " Hz, block size " +
               juce::String (processor.getBlockSize()) + " samples");
    lines.add ("Kernels: " + juce::String (instructionSetName (bestInstructionSet())));
    lines.add ("Latency: " + juce::String (processor.getLatencySamples()) + " samples");
    lines.add ("Settings: " + settingsAsHostOptions (processor));
    return lines.joinIntoString ("\n") + "\n";
}

juce::File installedGuide (const juce::File& moduleBinary)
{
    const auto folder = moduleBinary.getParentDirectory();

    for (const auto& candidate : { folder.getSiblingFile ("Resources").getChildFile ("Guide/guide.html"),
                                   folder.getChildFile ("Guide/guide.html") })
        if (candidate.existsAsFile())
            return candidate;

    return {};
}

} // namespace torvex
