#pragma once

#include "ChannelBuffers.h"
#include "CharacterTunings.h"
#include "Choices.h"
#include "DelayLine.h"
#include "LinearRamp.h"
#include "ProcessSpec.h"
#include "Silence.h"
#include "SimdKernels.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace torvex
{

// What one block of the signal path follows, read from the parameters once per block.
struct PathSettings
{
    bool engaged = true; // false while bypassed, by the button or by the host
    int choice = 0; // the "oversampling" choice: which path is heard
    int character = 0;
    float amounts[numCharacters] {}; // each character's Amount, 0 to 1
    float mix = 0.5f; // the wet share, 0 to 1
    float outputGain = 1.0f; // linear
};

// The largest readings of one block, for the meters.
struct SignalPeaks
{
    float input = 0.0f;
    float output = 0.0f;
    float gainReductionDb = 0.0f;
};

// Everything between the host's buffer and the host's buffer: input cleaning, the dry delay, one
// path per oversampling choice (each padded by its compensation delay to the slowest path's
// latency, so a factor change never moves the reported latency), the crossfade between paths, and
// the mix of dry, wet, Output and Bypass. Path is the type of one path (OversamplingPath in the
// product): prepared for an oversampling choice, it prepares and resets its oversampler and its
// engine, follows the character and Amounts given to it (an EnginePath), and reports its latency.
// Everything runs on the kernels the path is built with (the product's are cpuKernels()). Memory
// is allocated only in prepare.
//
// After enough digital silence the whole path comes to rest: every filter, delay and detector
// holds +0.0 and no ramp or crossfade moves, so another silent block would come out as exact zeros
// and change nothing. While that holds, a silent block is left as it came (the host's zeros are the
// output) and costs a scan of its samples; the first block with anything else in it, in any channel,
// is processed whole, as it would have been. A Path tells whether it is at rest (isAtRest()).
template <typename Path>
class SignalPath
{
public:
    explicit SignalPath (const SimdKernels& kernelSet) noexcept
        : kernels (&kernelSet)
    {
    }

    static constexpr size_t numPaths = numOversamplingChoices;
    static constexpr double pathFadeSeconds = 0.04;
    static constexpr double parameterRampSeconds = 0.02;
    static constexpr float inputLimit = 1.0e6f; // clamps absurd but finite host samples before any filter

    // Everything for the spec, then at rest at the default settings; a block is processed a
    // maximumBlockSize run at a time.
    void prepare (const ProcessSpec& spec)
    {
        preparedChannels = spec.numChannels;
        // A path needs at least one channel; with none prepared no block is ever run through them.
        channels = stageChannels (spec);
        blockSize = std::max (1, spec.maximumBlockSize);
        const ProcessSpec stageSpec { spec.sampleRate, channels, blockSize };
        latency = 0;

        for (size_t k = 0; k < numPaths; ++k)
        {
            lanes[k].path.prepare (stageSpec, k, *kernels);
            lanes[k].work.prepare (channels, blockSize);
            latency = std::max (latency, lanes[k].path.getLatencySamples());
        }

        for (auto& lane : lanes)
        {
            lane.compensation.prepare (stageSpec, latency - lane.path.getLatencySamples());
            lane.weight.prepare (stageSpec, pathFadeSeconds);
        }

        dryDelay.prepare (stageSpec, latency);
        input.prepare (channels, blockSize);
        dry.prepare (channels, blockSize);
        mixRamp.prepare (stageSpec, parameterRampSeconds);
        outputGainRamp.prepare (stageSpec, parameterRampSeconds);
        engageRamp.prepare (stageSpec, parameterRampSeconds);
        reset (PathSettings {});
    }

    bool isPrepared() const noexcept { return blockSize > 0; }
    // The channel count of the last prepare: only blocks of that many channels (one or two) may be
    // processed.
    int getPreparedChannels() const noexcept { return preparedChannels; }
    int getLatencySamples() const noexcept { return latency; }

    // Every path, delay and ramp to rest at the given settings, only the chosen path live.
    void reset (const PathSettings& settings) noexcept
    {
        if (! isPrepared())
            return;

        for (size_t k = 0; k < numPaths; ++k)
        {
            auto& lane = lanes[k];
            restart (lane, settings);
            lane.live = static_cast<int> (k) == settings.choice;
            lane.weight.reset (lane.live ? 1.0f : 0.0f);
        }

        mixRamp.reset (settings.mix);
        outputGainRamp.reset (settings.outputGain);
        engageRamp.reset (settings.engaged ? 1.0f : 0.0f);
        dryDelay.reset();
        resting = settled();
    }

    // numSamples of the first getPreparedChannels() channels, in place, any length.
    SignalPeaks process (float* const* audio, int numSamples, const PathSettings& settings) noexcept
    {
        follow (settings);

        // Nothing the settings could have moved (the ramps) moves, and nothing else changes at rest.
        if (resting && ! anythingRamps() && isSilentBlock (audio, numSamples))
            return {};

        SignalPeaks peaks;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const auto length = std::min (numSamples - start, blockSize);
            peaks.input = std::max (peaks.input, cleanInput (audio, start, length));
            runPaths (length);
            mixOutput (audio, start, length, peaks);
        }

        // Only a block whose cleaned input held nothing but zeros can have brought the path to rest.
        resting = peaks.input == 0.0f && settled();
        return peaks;
    }

private:
    // Ramps are filled and mixed a run at a time, their values on the stack.
    static constexpr int runFrames = heldRunFrames;

    struct Lane
    {
        Path path;
        DelayLine compensation;
        ChannelBuffers work;
        LinearRamp weight;
        float reductionDb = 0.0f; // the last chunk's largest reading
        bool live = false;
    };

    // A path at rest at the settings, its filters and delay emptied.
    static void restart (Lane& lane, const PathSettings& settings) noexcept
    {
        lane.path.follow (settings.character, settings.amounts);
        lane.path.reset();
        lane.compensation.reset();
        lane.reductionDb = 0.0f;
    }

    // New ramp targets; a path that is chosen, or still fading out, is live. A path coming alive
    // takes its detectors' levels from the path the listener hears most, so it joins the crossfade
    // already compressing as that one does, instead of starting from rest with full makeup gain.
    void follow (const PathSettings& settings) noexcept
    {
        mixRamp.setTarget (settings.mix);
        outputGainRamp.setTarget (settings.outputGain);
        engageRamp.setTarget (settings.engaged ? 1.0f : 0.0f);

        for (size_t k = 0; k < numPaths; ++k)
        {
            auto& lane = lanes[k];
            const auto chosen = static_cast<int> (k) == settings.choice;
            lane.weight.setTarget (chosen ? 1.0f : 0.0f);
            const auto live = chosen || lane.weight.current > 0.0f;

            if (live && ! lane.live)
            {
                restart (lane, settings);

                if (const auto* heard = mostHeardLane())
                    lane.path.takeLevelsFrom (heard->path);
            }

            lane.live = live;

            // A path that is not live is prepared at the settings of the block it comes alive in.
            if (live)
                lane.path.follow (settings.character, settings.amounts);
        }
    }

    bool anythingRamps() const noexcept
    {
        if (mixRamp.isRamping() || outputGainRamp.isRamping() || engageRamp.isRamping())
            return true;

        for (const auto& lane : lanes)
            if (lane.weight.isRamping() || (lane.live && lane.path.isRamping()))
                return true;

        return false;
    }

    // Whether a silent block would change nothing: no ramp moving, and every live path, its
    // compensation, its last reading and the dry delay at +0.0. A path that is not live is started
    // anew before it is heard again.
    bool settled() const noexcept
    {
        if (anythingRamps() || ! dryDelay.isSilent())
            return false;

        for (const auto& lane : lanes)
            if (lane.live &&
                (! isExactSilence (&lane.reductionDb, 1) || ! lane.compensation.isSilent() || ! lane.path.isAtRest()))
                return false;

        return true;
    }

    bool isSilentBlock (const float* const* audio, int numSamples) const noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
            if (! isExactSilence (audio[ch], numSamples))
                return false;

        return true;
    }

    const Lane* mostHeardLane() const noexcept
    {
        const Lane* heard = nullptr;

        for (const auto& lane : lanes)
            if (lane.live && (heard == nullptr || lane.weight.current > heard->weight.current))
                heard = &lane;

        return heard;
    }

    // Non-finite samples to 0, absurd ones clamped, into the input buffer; the dry signal delayed by
    // the latency. Returns the largest input magnitude.
    float cleanInput (float* const* audio, int start, int length) noexcept
    {
        auto peak = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* cleaned = input.channel (ch);
            peak = std::max (peak, kernels->sanitise (audio[ch] + start, cleaned, length, inputLimit));
            dryDelay.process (ch, cleaned, dry.channel (ch), length);
        }

        dryDelay.advance (length);
        return peak;
    }

    // Every live path over the chunk, delayed by its compensation, into its work buffer.
    void runPaths (int length) noexcept
    {
        for (auto& lane : lanes)
        {
            if (! lane.live)
                continue;

            auto* const* work = lane.work.channels();
            lane.reductionDb = lane.path.process (input.channels(), work, length);

            for (int ch = 0; ch < channels; ++ch)
                lane.compensation.process (ch, work[ch], work[ch], length);

            lane.compensation.advance (length);
        }
    }

    // The crossfaded wet paths, the dry signal, Dry/Wet, Output and Bypass into the host's buffer, a
    // run at a time; every ramp advances once per sample whatever the paths do.
    void mixOutput (float* const* audio, int start, int length, SignalPeaks& peaks) noexcept
    {
        for (int runStart = 0; runStart < length; runStart += runFrames)
        {
            const auto count = std::min (runFrames, length - runStart);
            float mix[runFrames], gain[runFrames], engage[runFrames], weights[numPaths][runFrames];

            mixRamp.process (mix, count);
            outputGainRamp.process (gain, count);
            engageRamp.process (engage, count);

            for (size_t k = 0; k < numPaths; ++k)
                lanes[k].weight.process (weights[k], count);

            WeightedPeakJob reading;
            reading.count = count;

            for (size_t k = 0; k < numPaths; ++k)
            {
                if (lanes[k].live)
                {
                    reading.weights[reading.numTerms] = weights[k];
                    reading.values[reading.numTerms++] = lanes[k].reductionDb;
                }
            }

            peaks.gainReductionDb = std::max (peaks.gainReductionDb, kernels->weightedPeak (reading));

            for (int ch = 0; ch < channels; ++ch)
            {
                MixJob job;
                job.dry = dry.channel (ch) + runStart;
                job.mix = mix;
                job.gain = gain;
                job.engage = engage;
                job.out = audio[ch] + start + runStart;
                job.count = count;

                for (size_t k = 0; k < numPaths; ++k)
                {
                    if (lanes[k].live)
                    {
                        job.wet[job.numWet] = lanes[k].work.channel (ch) + runStart;
                        job.wetWeights[job.numWet++] = weights[k];
                    }
                }

                peaks.output = std::max (peaks.output, kernels->mix (job));
            }
        }
    }

    const SimdKernels* kernels;
    std::array<Lane, numPaths> lanes;
    DelayLine dryDelay;
    ChannelBuffers input;
    ChannelBuffers dry;
    LinearRamp mixRamp;
    LinearRamp outputGainRamp;
    LinearRamp engageRamp;
    int preparedChannels = 0;
    int channels = 1;
    int blockSize = 0;
    int latency = 0;
    bool resting = false; // settled() held after the last block processed
};

} // namespace torvex
