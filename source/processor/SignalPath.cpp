#include "TorvexProcessor.h"

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
constexpr double pathFadeSeconds = 0.04;
constexpr double parameterRampSeconds = 0.02;
constexpr float inputLimit = 1.0e6f; // clamps absurd but finite host samples before any filter

float sanitiseInput (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    return std::clamp (x, -inputLimit, inputLimit);
}

float gainFromDb (float db) noexcept
{
    return powf (10.0f, db / 20.0f);
}

void fillWithZeros (std::vector<float>& ring) noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
}
} // namespace

void TorvexProcessor::readAmounts (float* amounts) const noexcept
{
    for (size_t i = 0; i < amountValues.size(); ++i)
        amounts[i] = amountValues[i]->load() * 0.01f;
}

void TorvexProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    maxBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    maxLatency = 0;

    const auto numChannels = getTotalNumInputChannels();
    // An oversampler needs at least one channel; a block with no input channels is never run
    // through the paths, so the spare channel is never touched.
    const auto oversamplerChannels = static_cast<size_t> (std::max (1, numChannels));

    for (size_t k = 0; k < paths.size(); ++k)
    {
        auto& path = paths[k];
        path.workBuffer.setSize (numChannels, maxBlockSize);
        path.oversampler.reset();
        path.pathLatency = 0;

        if (k > 0)
        {
            path.oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                oversamplerChannels,
                k + 1,
                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                true,
                true);
            path.oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
            path.pathLatency = juce::roundToInt (path.oversampler->getLatencyInSamples());
        }

        maxLatency = std::max (maxLatency, path.pathLatency);
    }

    setLatencySamples (maxLatency);

    inputBuffer.setSize (numChannels, maxBlockSize);
    dryBuffer.setSize (numChannels, maxBlockSize);

    // One slot longer than the latency, so reading the slot after the write position gives exactly
    // maxLatency samples of delay.
    for (auto& ring : dryDelay)
        ring.assign (static_cast<size_t> (maxLatency + 1), 0.0f);

    for (auto& path : paths)
        for (auto& ring : path.compensationDelay)
            ring.assign (static_cast<size_t> (maxLatency - path.pathLatency + 1), 0.0f);

    reset();
}

void TorvexProcessor::reset()
{
    if (maxBlockSize <= 0)
        return;

    const auto selected = choiceIndexFromRaw (oversamplingValue->load());
    const auto character = choiceIndexFromRaw (modeValue->load());
    float amounts[numCharacters];
    readAmounts (amounts);

    const auto pathFadeSamples = LinearRamp::samplesFor (currentSampleRate, pathFadeSeconds);
    const auto parameterRampSamples = LinearRamp::samplesFor (currentSampleRate, parameterRampSeconds);

    for (size_t k = 0; k < paths.size(); ++k)
    {
        auto& path = paths[k];

        if (path.oversampler != nullptr)
            path.oversampler->reset();

        path.engine.prepare (oversamplingFactors[k] * currentSampleRate, character, amounts);

        for (auto& ring : path.compensationDelay)
            fillWithZeros (ring);

        path.delayWritePos = 0;
        path.active = (static_cast<int> (k) == selected);

        pathWeights[k].rampSamples = pathFadeSamples;
        pathWeights[k].jumpTo (path.active ? 1.0f : 0.0f);
    }

    mixRamp.rampSamples = parameterRampSamples;
    mixRamp.jumpTo (mixValue->load() * 0.01f);
    outputGainRamp.rampSamples = parameterRampSamples;
    outputGainRamp.jumpTo (gainFromDb (outputValue->load()));
    engageRamp.rampSamples = parameterRampSamples;
    engageRamp.jumpTo (switchIsOnFromRaw (bypassValue->load()) ? 0.0f : 1.0f);

    for (auto& ring : dryDelay)
        fillWithZeros (ring);

    dryWritePos = 0;

    inputMeter.exchange (0.0f);
    outputMeter.exchange (0.0f);
    gainReductionMeter.exchange (0.0f);
}

void TorvexProcessor::activatePath (int pathIndex, int character, const float* amounts)
{
    auto& path = paths[static_cast<size_t> (pathIndex)];

    if (path.oversampler != nullptr)
        path.oversampler->reset();

    path.engine.prepare (oversamplingFactors[static_cast<size_t> (pathIndex)] * currentSampleRate, character, amounts);

    for (auto& ring : path.compensationDelay)
        fillWithZeros (ring);

    path.delayWritePos = 0;
}

void TorvexProcessor::processInternal (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    if (maxBlockSize <= 0)
        return;

    const auto numChannels = getTotalNumInputChannels();

    // The paths and buffers were built for the channel count of the last prepare; a block with any
    // other count cannot be processed without reading or writing past them.
    if (numChannels < 1 || numChannels > 2 || buffer.getNumChannels() < numChannels
        || inputBuffer.getNumChannels() != numChannels)
    {
        buffer.clear();
        return;
    }

    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const auto engaged = ! (bypassed || switchIsOnFromRaw (bypassValue->load()));
    mixRamp.setTarget (mixValue->load() * 0.01f);
    outputGainRamp.setTarget (gainFromDb (outputValue->load()));
    engageRamp.setTarget (engaged ? 1.0f : 0.0f);

    const auto selected = choiceIndexFromRaw (oversamplingValue->load());
    const auto character = choiceIndexFromRaw (modeValue->load());
    float amounts[numCharacters];
    readAmounts (amounts);

    for (size_t k = 0; k < paths.size(); ++k)
    {
        auto& path = paths[k];
        const auto isSelected = static_cast<int> (k) == selected;
        pathWeights[k].setTarget (isSelected ? 1.0f : 0.0f);

        const auto live = isSelected || pathWeights[k].current > 0.0f;

        if (live && ! path.active)
            activatePath (static_cast<int> (k), character, amounts);

        path.active = live;
        path.engine.setCharacter (character);
        path.engine.setAmounts (amounts);
    }

    auto inputPeak = 0.0f;
    auto outputPeak = 0.0f;
    auto gainReductionPeak = 0.0f;

    const auto numSamples = buffer.getNumSamples();
    const auto dryRingLength = maxLatency + 1;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto chunkLength = std::min (numSamples - start, maxBlockSize);

        for (int i = 0; i < chunkLength; ++i)
        {
            const auto readPos = (dryWritePos + 1) % dryRingLength;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto s = sanitiseInput (buffer.getSample (ch, start + i));
                inputPeak = std::max (inputPeak, std::fabs (s));
                inputBuffer.setSample (ch, i, s);

                auto& ring = dryDelay[ch];
                ring[static_cast<size_t> (dryWritePos)] = s;
                dryBuffer.setSample (ch, i, ring[static_cast<size_t> (readPos)]);
            }

            dryWritePos = readPos;
        }

        float pathGainReduction[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

        for (size_t k = 0; k < paths.size(); ++k)
        {
            auto& path = paths[k];

            if (! path.active)
                continue;

            for (int ch = 0; ch < numChannels; ++ch)
                path.workBuffer.copyFrom (ch, 0, inputBuffer, ch, 0, chunkLength);

            juce::dsp::AudioBlock<float> workBlock (path.workBuffer.getArrayOfWritePointers(),
                                                    static_cast<size_t> (numChannels),
                                                    0,
                                                    static_cast<size_t> (chunkLength));

            auto block = path.oversampler != nullptr ? path.oversampler->processSamplesUp (workBlock) : workBlock;
            const auto numFrames = block.getNumSamples();

            float in[CharacterEngine::maxChannels] = { 0.0f, 0.0f };
            float out[CharacterEngine::maxChannels] = { 0.0f, 0.0f };

            for (size_t j = 0; j < numFrames; ++j)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                    in[ch] = block.getSample (ch, static_cast<int> (j));

                path.engine.processFrame (in, out, numChannels);
                pathGainReduction[k] = std::max (pathGainReduction[k], path.engine.gainReductionDb);

                for (int ch = 0; ch < numChannels; ++ch)
                    block.setSample (ch, static_cast<int> (j), out[ch]);
            }

            if (path.oversampler != nullptr)
                path.oversampler->processSamplesDown (workBlock);

            const auto ringLength = static_cast<int32_t> (path.compensationDelay[0].size());

            for (int i = 0; i < chunkLength; ++i)
            {
                const auto readPos = (path.delayWritePos + 1) % ringLength;

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    auto& ring = path.compensationDelay[ch];
                    ring[static_cast<size_t> (path.delayWritePos)] = path.workBuffer.getSample (ch, i);
                    path.workBuffer.setSample (ch, i, ring[static_cast<size_t> (readPos)]);
                }

                path.delayWritePos = readPos;
            }
        }

        for (int i = 0; i < chunkLength; ++i)
        {
            const auto m = mixRamp.next();
            const auto gain = outputGainRamp.next();
            const auto e = engageRamp.next();
            float p[4];

            for (size_t k = 0; k < 4; ++k)
                p[k] = pathWeights[k].next();

            auto gainReduction = 0.0f;

            for (size_t k = 0; k < 4; ++k)
                gainReduction += p[k] * pathGainReduction[k];

            gainReductionPeak = std::max (gainReductionPeak, gainReduction);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto wet = 0.0f;

                for (size_t k = 0; k < paths.size(); ++k)
                    if (paths[k].active)
                        wet += p[k] * paths[k].workBuffer.getSample (ch, i);

                const auto d = dryBuffer.getSample (ch, i);
                const auto mixed = wet * m + (1.0f - m) * d;
                auto y = d + e * (gain * mixed - d);

                if (! std::isfinite (y))
                    y = 0.0f;

                buffer.setSample (ch, start + i, y);
                outputPeak = std::max (outputPeak, std::fabs (y));
            }
        }
    }

    foldIntoMeter (inputMeter, inputPeak);
    foldIntoMeter (outputMeter, outputPeak);
    foldIntoMeter (gainReductionMeter, gainReductionPeak);
}

} // namespace torvex
