#include "HalfBandOversampler.h"

#include "Silence.h"
#include "SimdKernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace torvex
{

// For 119 taps half is 59, so the loop keeps the 30 taps at 0, 2 ... 58, the span is 59 low-rate
// samples and the centre tap reads 29 samples back.
HalfBandOversampler::Branch HalfBandOversampler::makeBranch (const std::vector<float>& impulseResponse)
{
    // A half-band filter of length 4m + 3: every second tap but the centre is zero, so the even
    // outputs use the even taps and the odd outputs the centre tap alone.
    const auto length = static_cast<int> (impulseResponse.size());
    assert (length % 4 == 3);

    Branch branch;
    const auto half = length / 2;

    for (int k = 0; k < half; k += 2)
        branch.taps.push_back (impulseResponse[static_cast<size_t> (k)]);

    branch.centreTap = impulseResponse[static_cast<size_t> (half)];
    branch.span = (length - 1) / 2;
    branch.centreDelay = (half - 1) / 2;
    return branch;
}

void HalfBandOversampler::prepare (const ProcessSpec& spec,
                                   const std::vector<StageDesign>& designs,
                                   const SimdKernels& kernelSet)
{
    kernels = &kernelSet;
    channels = stageChannels (spec);
    stages.clear();
    stages.resize (designs.size());
    latency = 0.0f;
    size_t order = 1;
    auto stageInput = static_cast<size_t> (std::max (1, spec.maximumBlockSize));

    for (size_t s = 0; s < designs.size(); ++s)
    {
        prepareStage (stages[s], designs[s], stageInput);
        order *= 2;
        const auto stageLatency = static_cast<float> (designs[s].up.size() - 1 + designs[s].down.size() - 1) * 0.5f;
        latency += stageLatency / static_cast<float> (order);
        stageInput *= 2;
    }

    prepareFractionalDelay();

    for (int ch = 0; ch < maxChannels; ++ch)
        oversampled[ch] = stages.empty() ? nullptr : stages.back().output[ch].data();

    reset();
}

void HalfBandOversampler::prepareStage (Stage& stage, const StageDesign& design, size_t stageInput)
{
    stage.upFilter = makeBranch (design.up);
    stage.downFilter = makeBranch (design.down);

    // The downsampler's odd branch is JUCE's circular buffer of length/4 + 1 samples.
    stage.downFilter.centreDelay = static_cast<int> (design.down.size()) / 4 + 1;

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        stage.upHistory[ch].assign (static_cast<size_t> (stage.upFilter.span) + stageInput, 0.0f);
        stage.downEvenHistory[ch].assign (static_cast<size_t> (stage.downFilter.span) + stageInput, 0.0f);
        stage.downOddHistory[ch].assign (static_cast<size_t> (stage.downFilter.centreDelay) + stageInput, 0.0f);
        stage.output[ch].assign (2 * stageInput, 0.0f);
    }

    stage.evenOutputs.assign (stageInput, 0.0f);
}

void HalfBandOversampler::prepareFractionalDelay() noexcept
{
    fractionalDelay = 1.0f - (latency - std::floor (latency));

    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // JUCE's Thiran delay line: a whole part and a fraction kept at 0.618 or above.
    const auto delay = std::clamp (fractionalDelay, 0.0f, 8.0f);
    thiranDelayInt = static_cast<int> (std::floor (delay));
    thiranDelayFrac = delay - static_cast<float> (thiranDelayInt);

    if (thiranDelayFrac < 0.618f && thiranDelayInt >= 1)
    {
        thiranDelayFrac += 1.0f;
        --thiranDelayInt;
    }

    thiranAlpha = (1.0f - thiranDelayFrac) / (1.0f + thiranDelayFrac);
    thiranDelayInt = std::min (thiranDelayInt, 1);
}

// Silences the signal state but keeps sizes, taps and delay settings, so no new prepare is needed.
// evenOutputs is left alone because each pass writes it before reading it.
void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            std::fill (stage.upHistory[ch].begin(), stage.upHistory[ch].end(), 0.0f);
            std::fill (stage.downEvenHistory[ch].begin(), stage.downEvenHistory[ch].end(), 0.0f);
            std::fill (stage.downOddHistory[ch].begin(), stage.downOddHistory[ch].end(), 0.0f);
            std::fill (stage.output[ch].begin(), stage.output[ch].end(), 0.0f);
        }
    }

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        std::fill (std::begin (thiranHistory[ch]), std::end (thiranHistory[ch]), 0.0f);
        thiranOutput[ch] = 0.0f;
    }
}

bool HalfBandOversampler::isAtRest() const noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        for (const auto& stage : stages)
        {
            if (! isExactSilence (stage.upHistory[ch].data(), stage.upFilter.span) ||
                ! isExactSilence (stage.downEvenHistory[ch].data(), stage.downFilter.span) ||
                ! isExactSilence (stage.downOddHistory[ch].data(), stage.downFilter.centreDelay))
                return false;
        }

        if (! isExactSilence (thiranHistory[ch], 3) || ! isExactSilence (&thiranOutput[ch], 1))
            return false;
    }

    return true;
}

void HalfBandOversampler::upStage (Stage& stage, const float* in, int channel, int numSamples) noexcept
{
    const auto& filter = stage.upFilter;
    auto* history = stage.upHistory[channel].data();
    auto* out = stage.output[channel].data();
    const auto span = filter.span;

    // Inserting a zero between samples halves the level, so the input is doubled. With the centre
    // tap at 0.5, the odd outputs are then the delayed input at unity gain.
    for (int i = 0; i < numSamples; ++i)
        history[span + i] = 2 * in[i];

    HalfBandJob job;
    job.history = history;
    job.taps = filter.taps.data();
    job.numTaps = static_cast<int> (filter.taps.size());
    job.span = span;
    job.out = stage.evenOutputs.data();
    job.numOutputs = numSamples;
    kernels->halfBandEven (job);

    for (int i = 0; i < numSamples; ++i)
    {
        out[2 * i] = stage.evenOutputs[static_cast<size_t> (i)];
        out[2 * i + 1] = history[span + i - filter.centreDelay] * filter.centreTap;
    }

    // Keeps the last span samples for the next block. The ranges overlap when the block is shorter
    // than span, which a front-to-back copy to a lower address handles.
    std::copy (history + numSamples, history + numSamples + span, history);
}

void HalfBandOversampler::downStage (Stage& stage, float* out, int channel, int numSamples) noexcept
{
    const auto& filter = stage.downFilter;
    const auto* in = stage.output[channel].data();
    auto* even = stage.downEvenHistory[channel].data();
    auto* odd = stage.downOddHistory[channel].data();
    const auto span = filter.span;
    const auto delay = filter.centreDelay;

    // Here numSamples counts outputs, so twice as many inputs are read, and both halves are stored
    // before out is written.
    for (int i = 0; i < numSamples; ++i)
    {
        even[span + i] = in[2 * i];
        odd[delay + i] = in[2 * i + 1];
    }

    HalfBandJob job;
    job.history = even;
    job.taps = filter.taps.data();
    job.numTaps = static_cast<int> (filter.taps.size());
    job.span = span;
    job.out = out;
    job.numOutputs = numSamples;
    kernels->halfBandEven (job);

    // New odd samples start at index delay, so odd[i] is already the delayed one.
    for (int i = 0; i < numSamples; ++i)
        out[i] += odd[i] * filter.centreTap;

    std::copy (even + numSamples, even + numSamples + span, even);
    std::copy (odd + numSamples, odd + numSamples + delay, odd);
}

void HalfBandOversampler::processUp (const float* const* in, int numSamples) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* stageIn = in[ch];
        auto length = numSamples;

        for (auto& stage : stages)
        {
            upStage (stage, stageIn, ch, length);
            stageIn = stage.output[ch].data();
            length *= 2;
        }
    }
}

void HalfBandOversampler::processDown (float* const* out, int numSamples) noexcept
{
    const auto numStages = static_cast<int> (stages.size());

    for (int ch = 0; ch < channels; ++ch)
    {
        // Last stage first, each writing over the previous stage's output. With two stages and 64
        // samples, stage 1 writes 128 and stage 0 then writes 64 to out.
        for (int s = numStages - 1; s >= 0; --s)
        {
            auto* destination = s > 0 ? stages[static_cast<size_t> (s - 1)].output[ch].data() : out[ch];
            downStage (stages[static_cast<size_t> (s)], destination, ch, numSamples << s);
        }

        if (fractionalDelay > 0.0f)
        {
            auto* samples = out[ch];
            auto* history = thiranHistory[ch];
            auto previous = thiranOutput[ch];

            for (int i = 0; i < numSamples; ++i)
            {
                // history[0] is the newest input. Input and output history both persist between
                // blocks, so the recursion continues without a jump at the boundary.
                history[2] = history[1];
                history[1] = history[0];
                history[0] = samples[i];
                const auto value1 = history[thiranDelayInt];
                const auto value2 = history[thiranDelayInt + 1];
                previous = thiranDelayFrac == 0.0f ? value1 : value2 + thiranAlpha * (value1 - previous);
                samples[i] = previous;
            }

            thiranOutput[ch] = previous;
        }
    }
}

} // namespace torvex
