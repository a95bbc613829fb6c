/*
 * Carries a host block through the plug-in: the input is cleaned, copied into a delayed dry signal
 * and run through every live oversampling path, then the path outputs are crossfaded, mixed with
 * dry, scaled and blended against bypass. prepareToPlay sizes the buffers and ends in reset, which
 * sets the ramps, filters and ring positions that processInternal carries from block to block.
 * Blocks longer than the prepared size are cut into chunks, and chunks into runs of at most 256
 * samples. Delays are matched so that dry and wet stay aligned whichever path is live.
 */
#include "TorvexProcessor.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
// A change of oversampling crossfades the old and new path over this time, about 1920 samples at
// 48 kHz; both paths run meanwhile.
constexpr double pathFadeSeconds = 0.04;
// Mix, output gain and bypass glide over this time, because a jump in any of them would click.
constexpr double parameterRampSeconds = 0.02;
constexpr float inputLimit = 1.0e6f; // clamps absurd but finite host samples before any filter

// Scalar counterpart of the vector step in sanitiseRun, used for the last one to three samples;
// the two must agree, or a sample's result would depend on its place in the run.
float sanitiseInput (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    return std::clamp (x, -inputLimit, inputLimit);
}

// Amplitude decibels: 0 dB gives 1, 6 dB about 2 and -18 dB about 0.126.
float gainFromDb (float db) noexcept
{
    return powf (10.0f, db / 20.0f);
}

// Samples are sanitised, delayed and mixed a run at a time; runs this long keep the scratch on the
// stack.
constexpr int runFrames = 256;

// Two folds bring the maximum into every lane. Lanes 1, 5, 3, 2 are compared with their neighbours
// to give 5, 5, 3, 3, then with the other half to give 5 throughout.
float largestLane (__m128 v) noexcept
{
    v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)));
    v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
    return _mm_cvtss_f32 (v);
}

// Non-finite samples become 0 (x - x is 0 only for finite x), the rest are clamped; returns the
// largest magnitude written.
float sanitiseRun (const float* in, float* out, int count) noexcept
{
    const auto limit = _mm_set1_ps (inputLimit);
    const auto negativeLimit = _mm_set1_ps (-inputLimit);
    // -0.0f has only its sign bit set, so and-not with this mask yields the absolute value.
    const auto signMask = _mm_set1_ps (-0.0f);
    auto peak = _mm_setzero_ps();
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        const auto x = _mm_loadu_ps (in + i);
        const auto finite = _mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps());
        // The mask comes from the unclamped x: clamping first would turn an infinity into the
        // finite limit, and it would pass as a sample of 1.0e6 instead of becoming 0.
        const auto s = _mm_and_ps (finite, _mm_min_ps (_mm_max_ps (x, negativeLimit), limit));
        _mm_storeu_ps (out + i, s);
        peak = _mm_max_ps (peak, _mm_andnot_ps (signMask, s));
    }

    auto largest = largestLane (peak);

    for (; i < count; ++i)
    {
        out[i] = sanitiseInput (in[i]);
        largest = std::max (largest, std::fabs (out[i]));
    }

    return largest;
}

// Reads across the ring's end in two pieces: with length 10, position 7 and count 5 it takes slots
// 7, 8, 9 and then 0, 1. The count must not exceed ringLength, or the second piece would run past
// the ring.
void copyFromRing (const float* ring, int ringLength, int position, float* destination, int count) noexcept
{
    const auto first = std::min (count, ringLength - position);
    std::copy (ring + position, ring + position + first, destination);
    std::copy (ring, ring + (count - first), destination + first);
}

// Splits a write the same way, under the same limit on count; the second copy is empty when the
// samples fit before the end.
void copyToRing (float* ring, int ringLength, int position, const float* source, int count) noexcept
{
    const auto first = std::min (count, ringLength - position);
    std::copy (source, source + first, ring + position);
    std::copy (source + first, source + count, ring);
}

// The per-sample ring (write the slot at writePos, read the next, step on) a run at a time: the
// same samples come out, ringLength - 1 late, and the ring ends in the same state. in and out may
// be the same array; count is at most runFrames.
void delayThroughRing (float* ring, int ringLength, int32_t& writePos, const float* in, float* out, int count) noexcept
{
    // When in and out are the same array, writing the output destroys the input, which is still
    // needed below for the rest of the output and for the ring.
    float held[runFrames];
    std::copy (in, in + count, held);

    // The ring supplies the first delay samples and this run's own input the rest. With length 3
    // and count 5, two come from the ring and three from held; with length 1 the delay is 0 and
    // the run passes straight through.
    const auto delay = ringLength - 1;
    const auto fromRing = std::min (delay, count);
    auto readPos = writePos + 1 == ringLength ? 0 : writePos + 1;
    // The ring has to be read before the new samples go in, since they can overwrite slots that
    // are still due for output.
    copyFromRing (ring, ringLength, readPos, out, fromRing);
    std::copy (held, held + (count - fromRing), out + fromRing);

    // Only the newest ringLength samples can remain, so older ones are skipped. With length 3,
    // writePos 1 and count 5, the last three samples are written from slot (1 + 5 - 3) % 3 = 0,
    // and writePos becomes 0, just as five single writes would leave it.
    const auto kept = std::min (count, ringLength);
    copyToRing (ring, ringLength, (writePos + count - kept) % ringLength, held + (count - kept), kept);
    writePos = static_cast<int32_t> ((writePos + count) % ringLength);
}

// Keeps the ring's size, which is what sets its delay.
void fillWithZeros (std::vector<float>& ring) noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
}

// The half-band filters juce::dsp::Oversampling designs for equiripple FIR stages at maximum
// quality, stage by stage, so the fast oversampler runs exactly JUCE's filters.
std::vector<HalfBandOversampler::StageDesign> designHalfBandStages (size_t numStages)
{
    std::vector<HalfBandOversampler::StageDesign> stages;

    for (size_t n = 0; n < numStages; ++n)
    {
        // The first stage runs at the lowest rate, where its transition band lies closest to the
        // audio band, so it gets half the width: 0.05 up and 0.06 down. The later stages use 0.10
        // and 0.12.
        const auto transitionUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        // Each later stage is allowed 10 dB less rejection: going up, -90, -80, -70 and -60 dB for
        // n from 0 to 3.
        const auto stopbandUpDb = -90.0f + 10.0f * static_cast<float> (n);
        const auto stopbandDownDb = -75.0f + 10.0f * static_cast<float> (n);

        const auto up =
            juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionUp, stopbandUpDb);
        const auto down =
            juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionDown, stopbandDownDb);

        HalfBandOversampler::StageDesign stage;
        // A filter's order is one less than its number of coefficients, hence the + 1 in the end
        // pointer.
        stage.up.assign (up->getRawCoefficients(), up->getRawCoefficients() + up->getFilterOrder() + 1);
        stage.down.assign (down->getRawCoefficients(), down->getRawCoefficients() + down->getFilterOrder() + 1);
        stages.push_back (std::move (stage));
    }

    return stages;
}
} // namespace

// Scales percent to 0..1. The array passed in must hold one float per entry of amountValues.
void TorvexProcessor::readAmounts (float* amounts) const noexcept
{
    for (size_t i = 0; i < amountValues.size(); ++i)
        amounts[i] = amountValues[i]->load() * 0.01f;
}

// Allocates and designs filters, so it must not overlap processing. The paths are set up in a
// first pass because no compensation ring can be sized until the largest latency is known.
void TorvexProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    // A size of 0 would make reset and processInternal return at once.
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

        // Path 0 stays at the host rate and has no JUCE oversampler, which later code tests for.
        // Path k above 0 uses k + 1 doublings, so paths 1, 2 and 3 run at 4x, 8x and 16x.
        if (k > 0)
        {
            // The last two arguments ask for maximum quality and a whole-number latency; the rings
            // can only make up whole samples.
            path.oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                oversamplerChannels, k + 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
            path.oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
            path.pathLatency = juce::roundToInt (path.oversampler->getLatencyInSamples());

            path.fastOversampler.prepare (
                designHalfBandStages (k + 1), static_cast<int> (oversamplerChannels), maxBlockSize);
            // One pathLatency, taken from JUCE's oversampler, serves both processing forms, so a
            // difference here would misalign wet and dry in the fast form.
            jassert (path.fastOversampler.getLatencyInSamples() == path.oversampler->getLatencyInSamples());
        }
        else
        {
            path.fastOversampler.prepare ({}, static_cast<int> (oversamplerChannels), maxBlockSize);
        }

        maxLatency = std::max (maxLatency, path.pathLatency);
    }

    // The host is told the largest latency whatever path is selected, so switching the
    // oversampling leaves the reported value unchanged.
    setLatencySamples (maxLatency);

    inputBuffer.setSize (numChannels, maxBlockSize);
    dryBuffer.setSize (numChannels, maxBlockSize);

    // One slot longer than the latency, so reading the slot after the write position gives exactly
    // maxLatency samples of delay.
    for (auto& ring : dryDelay)
        ring.assign (static_cast<size_t> (maxLatency + 1), 0.0f);

    // Each path waits for the slowest one. If maxLatency is 60, a path with latency 0 gets 61
    // slots, a delay of 60, and the path with latency 60 gets one slot, which delays nothing.
    for (auto& path : paths)
        for (auto& ring : path.compensationDelay)
            ring.assign (static_cast<size_t> (maxLatency - path.pathLatency + 1), 0.0f);

    // Comes last because it clears the rings and prepares the engines from the sizes and rate set
    // above.
    reset();
}

// Clears the audio history and jumps each ramp to its parameter's present value, so the next block
// starts without a glide or a crossfade.
void TorvexProcessor::reset()
{
    if (maxBlockSize <= 0)
        return;

    // processInternal looks only at runningForm, so a new processingForm waits for the next reset.
    // The two forms keep their filter history in different oversamplers, and a switch between
    // blocks would break the signal.
    runningForm = processingForm;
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

        path.fastOversampler.reset();
        // The engine is prepared for the rate inside the oversampler, not for the host's rate.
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
    // The ramp is the inverse of the switch: 1 is fully processed, 0 is the delayed dry signal
    // alone.
    engageRamp.jumpTo (switchIsOnFromRaw (bypassValue->load()) ? 0.0f : 1.0f);

    for (auto& ring : dryDelay)
        fillWithZeros (ring);

    dryWritePos = 0;

    inputMeter.exchange (0.0f);
    outputMeter.exchange (0.0f);
    gainReductionMeter.exchange (0.0f);
}

// Gives an idle path a clean start before it fades in. It received no samples while idle, so its
// filters and ring still hold audio from its last use, which would otherwise be heard. The weight
// is left alone and the caller sets active.
void TorvexProcessor::activatePath (int pathIndex, int character, const float* amounts)
{
    auto& path = paths[static_cast<size_t> (pathIndex)];

    if (path.oversampler != nullptr)
        path.oversampler->reset();

    path.fastOversampler.reset();
    path.engine.prepare (oversamplingFactors[static_cast<size_t> (pathIndex)] * currentSampleRate, character, amounts);

    for (auto& ring : path.compensationDelay)
        fillWithZeros (ring);

    path.delayWritePos = 0;
}

// Runs a chunk through JUCE's oversampler and the engine one frame at a time. Like runFastPath, it
// leaves the wet signal in workBuffer at the host rate and returns the largest gain reduction, so
// the caller can use either.
float TorvexProcessor::runLiteralPath (OversamplingPath& path, int numChannels, int chunkLength) noexcept
{
    auto largestReduction = 0.0f;

    // JUCE takes its input from this block and later writes the result back into it. The shared
    // inputBuffer must stay intact, because a second path reads it during a crossfade.
    for (int ch = 0; ch < numChannels; ++ch)
        path.workBuffer.copyFrom (ch, 0, inputBuffer, ch, 0, chunkLength);

    juce::dsp::AudioBlock<float> workBlock (path.workBuffer.getArrayOfWritePointers(),
                                            static_cast<size_t> (numChannels),
                                            0,
                                            static_cast<size_t> (chunkLength));

    // The block refers to the oversampler's own memory, or to workBuffer itself on path 0; either
    // way the loop below processes in place and needs no copy back.
    auto block = path.oversampler != nullptr ? path.oversampler->processSamplesUp (workBlock) : workBlock;
    const auto numFrames = block.getNumSamples();

    float in[CharacterEngine::maxChannels] = { 0.0f, 0.0f };
    float out[CharacterEngine::maxChannels] = { 0.0f, 0.0f };

    for (size_t j = 0; j < numFrames; ++j)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            in[ch] = block.getSample (ch, static_cast<int> (j));

        path.engine.processFrame (in, out, numChannels);
        largestReduction = std::max (largestReduction, path.engine.gainReductionDb);

        for (int ch = 0; ch < numChannels; ++ch)
            block.setSample (ch, static_cast<int> (j), out[ch]);
    }

    if (path.oversampler != nullptr)
        path.oversampler->processSamplesDown (workBlock);

    return largestReduction;
}

// Does the same work in whole blocks, reading inputBuffer directly and writing only to workBuffer.
float TorvexProcessor::runFastPath (OversamplingPath& path, int numChannels, int chunkLength) noexcept
{
    const auto* const* input = inputBuffer.getArrayOfReadPointers();
    auto* const* work = path.workBuffer.getArrayOfWritePointers();

    // A null JUCE oversampler marks the host-rate path in this form too, although fastOversampler
    // does the work on the others.
    if (path.oversampler == nullptr)
        return path.engine.processBlock (input, work, numChannels, chunkLength);

    auto& oversampler = path.fastOversampler;
    oversampler.processUp (input, chunkLength);
    auto* const* oversampled = oversampler.getOversampled();
    const auto largestReduction =
        path.engine.processBlock (oversampled, oversampled, numChannels, chunkLength * oversampler.getFactor());
    oversampler.processDown (work, chunkLength);
    return largestReduction;
}

// A bypassed block still runs the whole chain, which keeps filters, rings and ramps moving, so
// bypass can fade both ways and its output keeps the reported latency.
void TorvexProcessor::processInternal (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    // Decaying filter tails reach denormal values, which are very slow to compute on many
    // processors.
    juce::ScopedNoDenormals noDenormals;

    if (maxBlockSize <= 0)
        return;

    const auto numChannels = getTotalNumInputChannels();

    // The paths and buffers were built for the channel count of the last prepare; a block with any
    // other count cannot be processed without reading or writing past them.
    if (numChannels < 1 || numChannels > 2 || buffer.getNumChannels() < numChannels ||
        inputBuffer.getNumChannels() != numChannels)
    {
        buffer.clear();
        return;
    }

    // Output channels without a matching input may arrive with leftover data, so they are
    // silenced.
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

        // A path that is no longer selected stays live until its weight reaches 0. After a change
        // from 4x to 8x both run during the fade, and 4x drops out at the first block that finds
        // its weight at 0.
        const auto live = isSelected || pathWeights[k].current > 0.0f;

        // Only the step from idle to live may clear the path, so this test has to come before
        // active is updated.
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

    // With maxBlockSize 512, a block of 1200 samples is processed as 512, 512 and 176.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto chunkLength = std::min (numSamples - start, maxBlockSize);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* source = buffer.getReadPointer (ch, start);
            auto* input = inputBuffer.getWritePointer (ch);
            auto* dry = dryBuffer.getWritePointer (ch);
            // Both channels start from the same ring position, so each advances a copy and the
            // shared position moves once, after the channel loop.
            auto writePos = dryWritePos;

            for (int runStart = 0; runStart < chunkLength; runStart += runFrames)
            {
                const auto runLength = std::min (runFrames, chunkLength - runStart);
                inputPeak = std::max (inputPeak, sanitiseRun (source + runStart, input + runStart, runLength));
                delayThroughRing (
                    dryDelay[ch].data(), dryRingLength, writePos, input + runStart, dry + runStart, runLength);
            }
        }

        dryWritePos = static_cast<int32_t> ((dryWritePos + chunkLength) % dryRingLength);

        // Idle paths keep a reading of 0 and add nothing to the weighted sum below.
        float pathGainReduction[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

        for (size_t k = 0; k < paths.size(); ++k)
        {
            auto& path = paths[k];

            if (! path.active)
                continue;

            if (runningForm == ProcessingForm::fast)
                pathGainReduction[k] = runFastPath (path, numChannels, chunkLength);
            else
                pathGainReduction[k] = runLiteralPath (path, numChannels, chunkLength);

            // All of a path's rings have the same length, so channel 0 stands for the others.
            const auto ringLength = static_cast<int32_t> (path.compensationDelay[0].size());

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* work = path.workBuffer.getWritePointer (ch);
                auto writePos = path.delayWritePos;

                for (int runStart = 0; runStart < chunkLength; runStart += runFrames)
                {
                    const auto runLength = std::min (runFrames, chunkLength - runStart);
                    auto* run = work + runStart;
                    delayThroughRing (path.compensationDelay[ch].data(), ringLength, writePos, run, run, runLength);
                }
            }

            path.delayWritePos = static_cast<int32_t> ((path.delayWritePos + chunkLength) % ringLength);
        }

        // Every ramp advances once per sample whatever the path states; filling them a run at a
        // time gives the same values and lets the mix run over plain arrays.
        const auto signMask = _mm_set1_ps (-0.0f);
        // The vector peaks start again at zero with each chunk, so they are folded into the
        // block's scalar peaks at the chunk's end.
        const auto zero = _mm_setzero_ps();
        const auto one = _mm_set1_ps (1.0f);
        auto gainReductionPeaks = zero;
        auto outputPeaks = zero;

        for (int runStart = 0; runStart < chunkLength; runStart += runFrames)
        {
            const auto runLength = std::min (runFrames, chunkLength - runStart);
            // Rounds down to a multiple of four: a run of 255 gives 252 vector samples and three
            // for the scalar loops.
            const auto vectorLength = runLength & ~3;
            float m[runFrames], gain[runFrames], e[runFrames], p[4][runFrames];

            // The ramps are filled once, ahead of the channel loop; filling them per channel would
            // advance them twice per sample in stereo and give the channels different gains.
            mixRamp.fillNext (m, runLength);
            outputGainRamp.fillNext (gain, runLength);
            engageRamp.fillNext (e, runLength);

            for (size_t k = 0; k < 4; ++k)
                pathWeights[k].fillNext (p[k], runLength);

            for (int i = 0; i < vectorLength; i += 4)
            {
                // During a crossfade the meter shows the blend: weights of 0.25 and 0.75 on
                // readings of 8 and 4 dB give 5 dB.
                auto gainReduction = zero;

                for (size_t k = 0; k < 4; ++k)
                {
                    const auto weighted = _mm_mul_ps (_mm_loadu_ps (p[k] + i), _mm_set1_ps (pathGainReduction[k]));
                    gainReduction = _mm_add_ps (gainReduction, weighted);
                }

                gainReductionPeaks = _mm_max_ps (gainReductionPeaks, gainReduction);
            }

            for (int i = vectorLength; i < runLength; ++i)
            {
                auto gainReduction = 0.0f;

                for (size_t k = 0; k < 4; ++k)
                    gainReduction += p[k][i] * pathGainReduction[k];

                gainReductionPeak = std::max (gainReductionPeak, gainReduction);
            }

            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Only live paths are gathered, because an idle path's workBuffer still holds
                // samples from an earlier chunk.
                const float* wetSources[4] = {};
                const float* wetWeights[4] = {};
                int numWet = 0;

                for (size_t k = 0; k < paths.size(); ++k)
                {
                    if (paths[k].active)
                    {
                        wetSources[numWet] = paths[k].workBuffer.getReadPointer (ch, runStart);
                        wetWeights[numWet++] = p[k];
                    }
                }

                const auto* dry = dryBuffer.getReadPointer (ch, runStart);
                auto* destination = buffer.getWritePointer (ch, start + runStart);

                // y = d + e (g (wet m + (1 - m) d) - d), a non-finite y becoming 0 (y - y is 0
                // only for finite y); the scalar tail is the same arithmetic.
                for (int i = 0; i < vectorLength; i += 4)
                {
                    auto wet = zero;

                    for (int w = 0; w < numWet; ++w)
                    {
                        const auto weight = _mm_loadu_ps (wetWeights[w] + i);
                        const auto weighted = _mm_mul_ps (weight, _mm_loadu_ps (wetSources[w] + i));
                        wet = _mm_add_ps (wet, weighted);
                    }

                    const auto d = _mm_loadu_ps (dry + i);
                    const auto mix = _mm_loadu_ps (m + i);
                    // With wet 0.3, d 0.5, m 0.5 and a gain of 2, mixed is 0.4 and gained is 0.8.
                    // Then e = 1 outputs 0.8, and e = 0 outputs 0.5, the dry sample without mix or
                    // gain.
                    const auto mixed = _mm_add_ps (_mm_mul_ps (wet, mix), _mm_mul_ps (_mm_sub_ps (one, mix), d));
                    const auto gained = _mm_mul_ps (_mm_loadu_ps (gain + i), mixed);
                    auto y = _mm_add_ps (d, _mm_mul_ps (_mm_loadu_ps (e + i), _mm_sub_ps (gained, d)));
                    y = _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (y, y), zero), y);
                    _mm_storeu_ps (destination + i, y);
                    outputPeaks = _mm_max_ps (outputPeaks, _mm_andnot_ps (signMask, y));
                }

                for (int i = vectorLength; i < runLength; ++i)
                {
                    auto wet = 0.0f;

                    for (int w = 0; w < numWet; ++w)
                        wet += wetWeights[w][i] * wetSources[w][i];

                    const auto d = dry[i];
                    const auto mixed = wet * m[i] + (1.0f - m[i]) * d;
                    auto y = d + e[i] * (gain[i] * mixed - d);

                    if (! std::isfinite (y))
                        y = 0.0f;

                    destination[i] = y;
                    // Taken after the replacement above, so an infinite result cannot become the
                    // block's peak.
                    outputPeak = std::max (outputPeak, std::fabs (y));
                }
            }
        }

        gainReductionPeak = std::max (gainReductionPeak, largestLane (gainReductionPeaks));
        outputPeak = std::max (outputPeak, largestLane (outputPeaks));
    }

    // The meters are updated once per block from local peaks. The input peak is measured after
    // sanitising, so it cannot exceed inputLimit.
    foldIntoMeter (inputMeter, inputPeak);
    foldIntoMeter (outputMeter, outputPeak);
    foldIntoMeter (gainReductionMeter, gainReductionPeak);
}

} // namespace torvex
