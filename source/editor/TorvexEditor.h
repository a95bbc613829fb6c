#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvex
{

class TorvexProcessor;

class TorvexEditor : public juce::AudioProcessorEditor
{
public:
    explicit TorvexEditor (TorvexProcessor& owner);
    ~TorvexEditor() override;

    void paint (juce::Graphics& g) override;

private:
    TorvexProcessor& processorRef;
};

} // namespace torvex
