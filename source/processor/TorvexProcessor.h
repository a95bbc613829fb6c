#pragma once

#include "Parameters.h"
#include "dsp/LinearRamp.h"
#include "dsp/OversamplingPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace torvex
{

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

    // How the paths compute: the fast form (vectorised engine and oversamplers, what hosts get) or
    // the literal form (the engine frame by frame, JUCE's oversamplers), the reference that tests
    // and benchmarks compare against. Takes effect from the next prepareToPlay or reset.
    enum class ProcessingForm
    {
        fast,
        literal
    };

    void setProcessingForm (ProcessingForm form) noexcept { processingForm = form; }

    // Raises a meter to value unless it already holds more: a meter only rises between two reads.
    static void foldIntoMeter (std::atomic<float>& meter, float value) noexcept;

private:
    void processInternal (juce::AudioBuffer<float>& buffer, bool bypassed);
    void activatePath (int pathIndex, int character, const float* amounts);
    void readAmounts (float* amounts) const noexcept;
    // One chunk through a path's oversampler and engine into its work buffer; returns the largest
    // per-frame gain reduction.
    float runLiteralPath (OversamplingPath& path, int numChannels, int chunkLength) noexcept;
    float runFastPath (OversamplingPath& path, int numChannels, int chunkLength) noexcept;

    std::array<OversamplingPath, 4> paths;
    std::array<LinearRamp, 4> pathWeights;
    LinearRamp mixRamp;
    LinearRamp outputGainRamp;
    LinearRamp engageRamp;
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryDelay[2];
    int32_t dryWritePos = 0;
    int32_t maxLatency = 0;
    int32_t maxBlockSize = 0;
    double currentSampleRate = 44100.0;
    ProcessingForm processingForm = ProcessingForm::fast;
    ProcessingForm runningForm = ProcessingForm::fast;

    std::array<std::atomic<float>*, numCharacters> amountValues {};
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* oversamplingValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvexProcessor)
};

} // namespace torvex
