#pragma once

#include "OversamplingPath.h"
#include "Parameters.h"
#include "SignalPath.h"
#include "presets/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

namespace torvex
{

// The two comparison slots. The parameters always hold the active one, so the host's automation
// and what is heard act on it; the other is a stored copy that nothing automates.
enum class Slot
{
    a,
    b
};

class TorvexProcessor : public juce::AudioProcessor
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

    // Peaks published by the audio thread once per block (atomic maximum) and taken by the editor
    // with an exchange to 0.
    std::atomic<float> inputMeter { 0.0f };
    std::atomic<float> outputMeter { 0.0f };
    std::atomic<float> gainReductionMeter { 0.0f }; // dB, 0 or more

    // What the signal path follows in the next block, read once from the parameters: the plug-in's
    // own Bypass or the host's bypass disengages it.
    PathSettings readSettings (bool bypassedByHost) const noexcept;

    // The preset and the comparison, for the editor, on the message thread. Each change sets every
    // parameter that differs once, inside its own change gesture, as a user's edit does.
    ParameterValues currentValues() const noexcept;
    ParameterValues defaultValues() const;
    ParameterValues valuesOf (const FactoryPreset& preset) const;
    void loadPreset (const juce::String& name, const ParameterValues& values);
    juce::String getPresetName() const;
    bool isPresetEdited() const; // true when a parameter differs from the preset as loaded
    Slot getActiveSlot() const;
    void selectSlot (Slot slot);
    void copyActiveToInactive();
    void copyInactiveToActive();

    // A user preset: a state holding only the values, under the preset's name; and the values a
    // preset's state holds without applying any (none when the state reader refuses it).
    juce::MemoryBlock presetState (const juce::String& name, const ParameterValues& values) const;
    void renamePreset (const juce::String& from, const juce::String& to); // the active slot's, if it is from
    void forgetPreset (const juce::String& name); // a deleted preset: the active slot shows edited defaults
    std::optional<ParameterValues> valuesInState (const void* data, int sizeInBytes) const;

    // The processor's class id as a .vstpreset names it.
    static juce::String vst3ClassId();

    // A slot's contents: its values, its preset's name and that preset's values as loaded (none
    // once a restored state said it was edited, so the mark stays until the next preset).
    struct SlotContents
    {
        ParameterValues values {};
        juce::String presetName;
        std::optional<ParameterValues> presetValues;
    };

private:
    void processInternal (juce::AudioBuffer<float>& buffer, bool bypassedByHost);

    // Raises a meter to value unless it already holds more: a meter only rises between two reads.
    static void foldIntoMeter (std::atomic<float>& meter, float value) noexcept;

    SignalPath<OversamplingPath> signalPath { cpuKernels() };
    std::atomic<bool> processedSinceReset { false }; // false until the first block after prepare or reset
    std::atomic<bool> settingsRestored { false }; // a state or program set since prepare or reset

    std::array<std::atomic<float>*, numCharacters> amountValues {};
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* oversamplingValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::array<std::atomic<float>*, numParameters> hostOrderValues {};

    SlotContents activeContents() const;
    void applyValues (const ParameterValues& values);
    void makeActive (const SlotContents& contents, Slot slot, const std::optional<SlotContents>& leaving);

    // Taken by the message thread and by whichever thread the host saves or restores the state on;
    // never by the audio thread.
    juce::CriticalSection presetLock;
    Slot activeSlot = Slot::a;
    juce::String activePresetName;
    std::optional<ParameterValues> activePresetValues;
    std::optional<SlotContents> inactiveContents; // none: the other slot is still the active one's copy
    std::optional<SlotContents> arrivingContents; // while a slot's values go out to the parameters

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvexProcessor)
};

} // namespace torvex
