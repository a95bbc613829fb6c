#include "TorvexEditor.h"

#include "processor/TorvexProcessor.h"

namespace torvex
{

TorvexEditor::TorvexEditor (TorvexProcessor& owner) : juce::AudioProcessorEditor (owner), processorRef (owner)
{
    setSize (560, 655);
}

TorvexEditor::~TorvexEditor() = default;

void TorvexEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101820));
}

} // namespace torvex
