#include "UserPresets.h"

#include "files/FileWrites.h"
#include "presets/PresetNames.h"
#include "presets/VstPresetFormat.h"
#include "processor/TorvexProcessor.h"

#include <algorithm>

namespace torvex
{

juce::File UserPresets::defaultFolder()
{
#if JUCE_WINDOWS
    const auto base = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
#elif JUCE_MAC
    const auto base = juce::File ("~/Library/Audio/Presets");
#else
    const auto base = juce::File ("~/.vst3/presets");
#endif
    return base.getChildFile ("Brannoway").getChildFile ("Brannoway Torvex");
}

std::optional<ParameterValues> UserPresets::read (const TorvexProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes, component;

    if (! file.loadFileAsData (bytes) || readComponentState (bytes, component).failed())
        return std::nullopt;

    return processor.valuesInState (component.getData(), static_cast<int> (component.getSize()));
}

std::vector<UserPresets::Preset> UserPresets::list (const TorvexProcessor& processor) const
{
    std::vector<Preset> presets;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
    {
        const auto name = file.getFileNameWithoutExtension();
        presets.push_back ({ name, file, presetNameProblem (name).isEmpty() ? read (processor, file) : std::nullopt });
    }

    std::sort (presets.begin(),
               presets.end(),
               [] (const Preset& first, const Preset& second) { return first.name.compareNatural (second.name) < 0; });
    return presets;
}

juce::File UserPresets::fileFor (const juce::String& name) const
{
    return folder.getChildFile (name + fileExtension);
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
