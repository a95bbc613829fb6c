#pragma once

// The literal form of one oversampling path: JUCE's own oversampler and the engine frame by frame.
// The reference the product's vectorised path must reproduce; SignalPath<LiteralPath> is the whole
// signal path in that form. For consumers that link the plug-in's shared code as well as
// torvex_reference.

#include "dsp/Choices.h"
#include "dsp/OversamplingPath.h"
#include "dsp/SignalPath.h"
#include "processor/TorvexProcessor.h"
#include "reference/LiteralEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace torvex::reference
{

struct LiteralPath : EnginePath
{
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler; // none on the Off path
    juce::AudioBuffer<float> work;
    int channels = 1;

    // The literal form runs no kernels of its own: the engine's literal frame and JUCE's
    // oversampler, the engine prepared on the given kernels only as the product's path prepares it.
    void prepare (const ProcessSpec& spec, size_t choice, const SimdKernels& kernels)
    {
        channels = stageChannels (spec);
        work.setSize (channels, spec.maximumBlockSize);
        oversampler.reset();
        const auto stages = oversamplingChoices[choice].stages;

        if (stages > 0)
        {
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                static_cast<size_t> (channels),
                static_cast<size_t> (stages),
                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                true,
                true);
            oversampler->initProcessing (static_cast<size_t> (spec.maximumBlockSize));
        }

        const auto factor = oversamplingFactor (choice);
        engine.prepare ({ spec.sampleRate * static_cast<double> (factor), channels, spec.maximumBlockSize * factor },
                        kernels);
    }

    void reset() noexcept
    {
        if (oversampler != nullptr)
            oversampler->reset();

        engine.reset();
    }

    int getLatencySamples() const noexcept
    {
        return oversampler != nullptr ? juce::roundToInt (oversampler->getLatencyInSamples()) : 0;
    }

    // JUCE's oversampler shows none of its state, so the literal form never rests: it processes
    // every block, the reference a resting product path is held to.
    bool isAtRest() const noexcept { return false; }

    float process (const float* const* in, float* const* out, int numSamples) noexcept
    {
        const auto numChannels = channels;

        for (int ch = 0; ch < numChannels; ++ch)
            work.copyFrom (ch, 0, in[ch], numSamples);

        juce::dsp::AudioBlock<float> workBlock (
            work.getArrayOfWritePointers(), static_cast<size_t> (numChannels), 0, static_cast<size_t> (numSamples));
        auto block = oversampler != nullptr ? oversampler->processSamplesUp (workBlock) : workBlock;
        auto largestReduction = 0.0f;
        float frameIn[maxChannels] = {};
        float frameOut[maxChannels] = {};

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
        path.prepare ({ sampleRate, numChannels, maxBlockSize });
        path.reset (processor.readSettings (false));
    }

    SignalPeaks process (const TorvexProcessor& processor, juce::AudioBuffer<float>& block, bool bypassedByHost = false)
    {
        juce::ScopedNoDenormals noDenormals;
        return path.process (
            block.getArrayOfWritePointers(), block.getNumSamples(), processor.readSettings (bypassedByHost));
    }
};

} // namespace torvex::reference
