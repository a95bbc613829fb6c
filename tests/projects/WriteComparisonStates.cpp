// Writes the projects corpus' two A/B states with the processor of the build it is compiled
// against (write-corpus.sh compiles it against a 1.0.0 build tree, whose headers are laid out as
// below): A on "Warm Vocal" edited, B on "Dense Bass Weight" edited, saved once with each slot
// active, each as a .vstpreset holding the component state a host saves in a project.
#include "processor/Presets.h"
#include "processor/TorvexProcessor.h"
#include "processor/VstPresetFormat.h"

#include <iostream>

namespace
{

using namespace torvex;

// A's and B's settings in host order (the state's order): every value differs from the defaults
// and from the other slot.
const ParameterValues settingsA { 61.2f, 1.0f, -7.5f, 0.0f, 12.3f, 88.8f, 3.4f, 71.1f, 3.0f };
const ParameterValues settingsB { 20.0f, 3.0f, 4.5f, 0.0f, 90.0f, 10.0f, 55.5f, 30.0f, 0.0f };

void setValues (TorvexProcessor& processor, const ParameterValues& values)
{
    const auto& parameters = processor.getParameters();

    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* parameter = static_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
    }
}

bool write (Slot active, const juce::File& file)
{
    TorvexProcessor processor;
    processor.loadPreset ("Warm Vocal", processor.valuesOf (factoryPresets[1]));
    setValues (processor, settingsA);
    processor.selectSlot (Slot::b);
    processor.loadPreset ("Dense Bass Weight", processor.valuesOf (factoryPresets[11]));
    setValues (processor, settingsB);
    processor.selectSlot (active);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return writeFileAtomically (file, makeVstPreset (TorvexProcessor::vst3ClassId(), state)).wasOk();
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: write-comparison-states FOLDER" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    return write (Slot::a, folder.getChildFile ("ab-a-active.vstpreset")) &&
                   write (Slot::b, folder.getChildFile ("ab-b-active.vstpreset"))
               ? 0
               : 1;
}
