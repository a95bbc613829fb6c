#pragma once

#include "processor/TorvexProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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

    void set (const char* id, float raw)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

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

inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, distribution (generator));

    return buffer;
}

inline juce::AudioBuffer<float>
makeSine (int numChannels, int numSamples, float amplitude, double frequency, double rate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (
                ch,
                i,
                amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)));

    return buffer;
}

// Samples [start, start + length) of a buffer, as a new buffer.
inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& source, int start, int length)
{
    juce::AudioBuffer<float> result (source.getNumChannels(), length);

    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        result.copyFrom (ch, 0, source, ch, start, length);

    return result;
}

// Largest absolute difference between a[aStart + i] and b[bStart + i] over length samples, all channels.
inline float
maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int length)
{
    auto largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            largest = std::max (largest, std::fabs (a.getSample (ch, aStart + i) - b.getSample (ch, bStart + i)));

    return largest;
}

} // namespace torvex::testing
