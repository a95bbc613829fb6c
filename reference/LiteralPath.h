#pragma once

// The literal form of one oversampling path: JUCE's own oversampler and the engine frame by frame.
// The reference the product's vectorised path must reproduce; SignalPath<LiteralPath> is the whole
// signal path in that form. For consumers that link the plug-in's shared code as well as
// torvex_reference.

#include "processor/OversamplingPath.h"
#include "processor/SignalPath.h"
#include "processor/TorvexProcessor.h"
#include "reference/LiteralEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace torvex::reference
{

struct LiteralPath
{
    CharacterEngine engine;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler; // none on the Off path
    juce::AudioBuffer<float> work;
    int factor = 1;

    // The literal form runs no kernels: the engine's literal frame and JUCE's oversampler.
    void prepare (size_t choice, int numChannels, int maxBlockSize, const SimdKernels&)
    {
        factor = oversamplingFactor (choice);
        work.setSize (numChannels, maxBlockSize);
        oversampler.reset();

        if (oversamplingChoices[choice].stages > 0)
        {
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                static_cast<size_t> (numChannels),
                static_cast<size_t> (oversamplingChoices[choice].stages),
                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                true,
                true);
            oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
        }
    }

    void reset() noexcept
    {
        if (oversampler != nullptr)
            oversampler->reset();
    }

    int getLatencySamples() const noexcept
    {
        return oversampler != nullptr ? juce::roundToInt (oversampler->getLatencyInSamples()) : 0;
    }

    int getFactor() const noexcept { return factor; }

    // JUCE's oversampler shows none of its state, so the literal form never rests: it processes
    // every block, the reference a resting product path is held to.
    bool isAtRest() const noexcept { return false; }

    float process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            work.copyFrom (ch, 0, in[ch], numSamples);

        juce::dsp::AudioBlock<float> workBlock (
            work.getArrayOfWritePointers(), static_cast<size_t> (numChannels), 0, static_cast<size_t> (numSamples));
        auto block = oversampler != nullptr ? oversampler->processSamplesUp (workBlock) : workBlock;
        auto largestReduction = 0.0f;
        float frameIn[CharacterEngine::maxChannels] = {};
        float frameOut[CharacterEngine::maxChannels] = {};

        for (size_t j = 0; j < block.getNumSamples(); ++j)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                frameIn[ch] = block.getSample (ch, static_cast<int> (j));

            processLiteralFrame (engine, frameIn, frameOut, numChannels);
            largestReduction = std::max (largestReduction, engine.gainReductionDb);

            for (int ch = 0; ch < numChannels; ++ch)
                block.setSample (ch, static_cast<int> (j), frameOut[ch]);
        }

        if (oversampler != nullptr)
            oversampler->processSamplesDown (workBlock);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (work.getReadPointer (ch), work.getReadPointer (ch) + numSamples, out[ch]);

        return largestReduction;
    }
};

// The literal signal path following a product instance's parameters, block by block.
struct LiteralSignalPath
{
    // The input cleaning and the mix run on the product's kernels: they are exact on every set.
    SignalPath<LiteralPath> path { cpuKernels() };

    void prepare (const TorvexProcessor& processor, double sampleRate, int numChannels, int maxBlockSize)
    {
        path.prepare (sampleRate, numChannels, maxBlockSize, processor.readSettings (false));
    }

    SignalPeaks process (const TorvexProcessor& processor, juce::AudioBuffer<float>& block, bool bypassedByHost = false)
    {
        juce::ScopedNoDenormals noDenormals;
        return path.process (
            block.getArrayOfWritePointers(), block.getNumSamples(), processor.readSettings (bypassedByHost));
    }
};

} // namespace torvex::reference
