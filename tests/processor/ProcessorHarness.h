#pragma once

#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"
#include "support/TestSignals.h"

#include <algorithm>

namespace torvex::testing
{

// The latency every factor is padded to: what JUCE's 16x half-band equiripple cascade gives.
inline constexpr int expectedLatencySamples = 67;

// Drives a processor the way a host does: parameters through their host-facing setters, audio in
// blocks of a chosen size.
struct ProcessorHarness
{
    TorvexProcessor processor;
    juce::MidiBuffer midi;

    void set (const char* id, float raw) { setParameter (processor, id, raw); }

    // Settings under which every path passes its input untouched: the engine at Amount 0, unity gain.
    void setTransparent()
    {
        for (auto* id : characterAmountIds)
            set (id, 0.0f);

        set (ParameterIds::output, 0.0f);
    }

    void prepare (double sampleRate, int blockSize) { processor.prepareToPlay (sampleRate, blockSize); }

    // Processes a copy of input in host blocks of blockSize samples (the last may be shorter).
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize, bool bypassed = false)
    {
        juce::AudioBuffer<float> output (input);

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto length = std::min (blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);

            if (bypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        return output;
    }

    struct Meters
    {
        float input, output, gainReduction;
    };

    Meters takeMeters()
    {
        return { processor.inputMeter.exchange (0.0f),
                 processor.outputMeter.exchange (0.0f),
                 processor.gainReductionMeter.exchange (0.0f) };
    }
};

} // namespace torvex::testing
