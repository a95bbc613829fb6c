#pragma once

#include "Parameters.h"
#include "dsp/OversamplingPath.h"
#include "dsp/SignalPath.h"
#include "presets/PresetSlots.h"
#include "presets/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

namespace torvex
{

class TorvexProcessor : public juce::AudioProcessor, private PresetParameters
{
public:
    TorvexProcessor();
    ~TorvexProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    void reset() override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;
    const ParameterHandles parameterHandles { parameters };

    // The preset and the comparison, which the editor shows and changes and the state saves;
    // declared after the parameters, whose defaults it reads.
    PresetSlots presets { *this };

    // Peaks published by the audio thread once per block (atomic maximum) and taken by the editor
    // with an exchange to 0.
    std::atomic<float> inputMeter { 0.0f };
    std::atomic<float> outputMeter { 0.0f };
    std::atomic<float> gainReductionMeter { 0.0f }; // dB, 0 or more

    // What the signal path follows in the next block, read once from the parameters: the plug-in's
    // own Bypass or the host's bypass disengages it.
    PathSettings readSettings (bool bypassedByHost) const noexcept;

    // The parameters' values, and the values a factory preset gives them.
    ParameterValues currentValues() const noexcept override;
    ParameterValues defaultValues() const override;
    ParameterValues valuesOf (const FactoryPreset& preset) const;

    // A user preset: a state holding only the values, under the preset's name; and the values a
    // preset's state holds without applying any (none when the state reader refuses it).
    juce::MemoryBlock presetState (const juce::String& name, const ParameterValues& values) const;
    std::optional<ParameterValues> valuesInState (const void* data, int sizeInBytes) const;

    // The processor's class id as a .vstpreset names it.
    static juce::String vst3ClassId();

private:
    void processInternal (juce::AudioBuffer<float>& buffer, bool bypassedByHost);

    // Raises a meter to value unless it already holds more: a meter only rises between two reads.
    static void foldIntoMeter (std::atomic<float>& meter, float value) noexcept;

    SignalPath<OversamplingPath> signalPath { cpuKernels() };
    std::atomic<bool> processedSinceReset { false }; // false until the first block after prepare or reset
    std::atomic<bool> settingsRestored { false }; // a state or program set since prepare or reset

    void applyValues (const ParameterValues& values) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvexProcessor)
};

} // namespace torvex
