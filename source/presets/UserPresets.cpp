#include "UserPresets.h"

#include "files/FileWrites.h"
#include "presets/PresetNames.h"
#include "presets/VstPresetFormat.h"
#include "processor/TorvexProcessor.h"

namespace torvex
{

std::optional<ParameterValues> UserPresets::read (const TorvexProcessor& processor, const juce::File& file)
{
    const auto contents = readPresetFile (file);

    if (contents.problem.isNotEmpty())
        return std::nullopt;

    return processor.valuesInState (contents.component.getData(), static_cast<int> (contents.component.getSize()));
}

std::vector<UserPresets::Preset> UserPresets::list (const TorvexProcessor& processor) const
{
    std::vector<Preset> presets;

    for (auto& entry : readPresetFolder (folder))
    {
        Preset preset { entry.name, entry.file, std::nullopt, entry.problem };

        if (preset.problem.isEmpty())
        {
            preset.values =
                processor.valuesInState (entry.component.getData(), static_cast<int> (entry.component.getSize()));

            if (! preset.values.has_value())
                preset.problem = refusedStateProblem;
        }

        if (const auto* factory = factoryPresetNamed (preset.name);
            factory != nullptr && preset.values.has_value() &&
            sameSettings (processor, *preset.values, processor.valuesOf (*factory)))
            preset.factoryCopyOf = factory;

        presets.push_back (std::move (preset));
    }

    return presets;
}

bool UserPresets::sameSettings (const TorvexProcessor& processor, const ParameterValues& a, const ParameterValues& b)
{
    for (const auto& spec : parameterTable)
    {
        const auto& range = processor.parameterHandles[spec.parameter].getNormalisableRange();

        if (range.snapToLegalValue (a[spec.parameter]) != range.snapToLegalValue (b[spec.parameter]))
            return false;
    }

    return true;
}

juce::File UserPresets::fileFor (const juce::String& name) const
{
    return presetFileIn (folder, name + fileExtension);
}

juce::Result UserPresets::save (const TorvexProcessor& processor, const juce::String& name) const
{
    if (const auto problem = presetNameProblem (name); problem.isNotEmpty())
        return juce::Result::fail (problem);

    return write (processor, name, processor.currentValues());
}

juce::Result
UserPresets::write (const TorvexProcessor& processor, const juce::String& name, const ParameterValues& values) const
{
    if (const auto created = folder.createDirectory(); created.failed())
        return juce::Result::fail ("Cannot create the preset folder " + folder.getFullPathName() + ": " +
                                   created.getErrorMessage());

    return writeFileAtomically (fileFor (name),
                                makeVstPreset (TorvexProcessor::vst3ClassId(), processor.presetState (name, values)));
}

juce::Result
UserPresets::rename (const TorvexProcessor& processor, const juce::String& from, const juce::String& to) const
{
    if (const auto problem = presetNameProblem (to); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto source = fileFor (from);
    const auto target = fileFor (to);

    // File compares names as the platform does: a change of case alone is the same file on Windows.
    if (target.existsAsFile() && target != source)
        return juce::Result::fail ("A preset named \"" + to + "\" already exists.");

    const auto values = read (processor, source);

    if (! values.has_value())
        return juce::Result::fail ("The preset \"" + from + "\" cannot be read.");

    // The name is inside the preset too, so the preset is written again under the new one.
    if (const auto written = write (processor, to, *values); written.failed())
        return written;

    if (target != source && ! source.deleteFile())
        return juce::Result::fail ("Cannot remove " + source.getFullPathName());

    return juce::Result::ok();
}

juce::Result UserPresets::remove (const juce::String& name) const
{
    if (! fileFor (name).deleteFile())
        return juce::Result::fail ("Cannot delete the preset \"" + name + "\".");

    return juce::Result::ok();
}

} // namespace torvex
