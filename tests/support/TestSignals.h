#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace torvex::testing
{

// Uniform noise in [-amplitude, amplitude], the same for the same seed on every run.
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
