#include "CharacterEngine.h"

#include "Silence.h"

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A number out of range picks the nearest character: with four of them, 7 becomes 3 and -1 becomes
// 0.
int32_t clampCharacter (int32_t character) noexcept
{
    return std::clamp (character, 0, numCharacters - 1);
}

// An Amount within 0 to 1 keeps the blended ratio, (ratio - 1) * a + 1, between 1 and the band's
// tuned ratio.
float clampAmount (float amount) noexcept
{
    return std::clamp (amount, 0.0f, 1.0f);
}

// The share of the old envelope kept per sample. 10 ms at 48 kHz is 480 samples, so the result is
// exp(-1/480), about 0.9979. The rate must be the one at which frames reach the engine, or the
// times stretch or shrink.
float timeConstantCoef (float milliseconds, double rate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (static_cast<double> (milliseconds) * rate * 0.001)));
}
} // namespace

void CharacterEngine::prepare (const ProcessSpec& spec, const SimdKernels& kernelSet) noexcept
{
    kernels = &kernelSet;
    const auto rate = spec.sampleRate;
    const auto lowCoef = static_cast<float> (1.0 - std::exp (-twoPi * lowCrossoverHz / rate));
    const auto highCoef = static_cast<float> (1.0 - std::exp (-twoPi * highCrossoverHz / rate));

    for (auto& split : channels)
    {
        split.lowCoef = lowCoef;
        split.highCoef = highCoef;
    }

    for (int i = 0; i < numCharacters; ++i)
    {
        characterWeight[i].prepare (spec, characterFadeSeconds);
        characterAmount[i].prepare (spec, amountRampSeconds);

        for (int j = 0; j < numBands; ++j)
        {
            const auto& band = characterTunings[static_cast<size_t> (i)].band[static_cast<size_t> (j)];
            attackCoef[i][j] = timeConstantCoef (band.attackMs, rate);
            releaseCoef[i][j] = timeConstantCoef (band.releaseMs, rate);
        }
    }

    reset();
}

void CharacterEngine::reset() noexcept
{
    for (auto& split : channels)
    {
        split.lowState = 0.0f;
        split.highState = 0.0f;
    }

    for (auto& characterEnvelopes : envelope)
        for (auto& bandEnvelope : characterEnvelopes)
            bandEnvelope = 0.0f;

    gainReductionDb = 0.0f;

    for (int i = 0; i < numCharacters; ++i)
    {
        characterWeight[i].reset (i == followedCharacter ? 1.0f : 0.0f);
        characterAmount[i].reset (followedAmounts[i]);
    }
}

// Copies only filter states and envelopes, which are signal levels and carry over between engines
// at different rates. The coefficients stay because they belong to this engine's own rate, and the
// ramps are left alone too.
void CharacterEngine::takeLevelsFrom (const CharacterEngine& other) noexcept
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        channels[ch].lowState = other.channels[ch].lowState;
        channels[ch].highState = other.channels[ch].highState;
    }

    for (int i = 0; i < numCharacters; ++i)
        for (int j = 0; j < numBands; ++j)
            envelope[i][j] = other.envelope[i][j];
}

void CharacterEngine::setCharacter (int32_t character) noexcept
{
    followedCharacter = clampCharacter (character);

    for (int i = 0; i < numCharacters; ++i)
        characterWeight[i].setTarget (i == followedCharacter ? 1.0f : 0.0f);
}

void CharacterEngine::setAmounts (const float* amounts) noexcept
{
    for (int i = 0; i < numCharacters; ++i)
    {
        followedAmounts[i] = clampAmount (amounts[i]);
        characterAmount[i].setTarget (followedAmounts[i]);
    }
}

bool CharacterEngine::isRamping() const noexcept
{
    for (int i = 0; i < numCharacters; ++i)
        if (characterWeight[i].isRamping() || characterAmount[i].isRamping())
            return true;

    return false;
}

bool CharacterEngine::isAtRest() const noexcept
{
    if (isRamping())
        return false;

    for (const auto& split : channels)
    {
        const float levels[] = { split.lowState, split.highState };

        if (! isExactSilence (levels, 2))
            return false;
    }

    for (const auto& characterEnvelopes : envelope)
        if (! isExactSilence (characterEnvelopes, numBands))
            return false;

    return isExactSilence (&gainReductionDb, 1);
}

namespace
{
// Frames per pass of process: as long a run as the kernels take.
constexpr int chunkFrames = maxRunFrames;
static_assert (numCharacters == 4, "the recurrence kernels hold one character per lane of four");

// The recurrences' state in the kernels' lane order: the split as (high L, high R, low L, low R),
// a mono block keeping the right lanes at zero, where they stay and give the detector nothing; the
// envelopes and their coefficients one band per four lanes, one lane per character.
struct RecurrenceLanes
{
    alignas (16) float splitState[4];
    alignas (16) float splitCoef[4];
    // Each row is four floats, 16 bytes, so every band's row is aligned and not just the first.
    alignas (16) float bandEnvelopes[numBands][numCharacters];
    alignas (16) float attack[numBands][numCharacters];
    alignas (16) float release[numBands][numCharacters];
    alignas (16) float attackRest[numBands][numCharacters];
    alignas (16) float releaseRest[numBands][numCharacters];

    RecurrenceLanes (const CharacterEngine& engine, bool stereo) noexcept
        : splitState { engine.channels[0].highState,
                       stereo ? engine.channels[1].highState : 0.0f,
                       engine.channels[0].lowState,
                       stereo ? engine.channels[1].lowState : 0.0f }
        , splitCoef { engine.channels[0].highCoef,
                      engine.channels[1].highCoef,
                      engine.channels[0].lowCoef,
                      engine.channels[1].lowCoef }
    {
        for (int j = 0; j < numBands; ++j)
        {
            for (int i = 0; i < numCharacters; ++i)
            {
                bandEnvelopes[j][i] = engine.envelope[i][j];
                attack[j][i] = engine.attackCoef[i][j];
                release[j][i] = engine.releaseCoef[i][j];
                attackRest[j][i] = 1.0f - engine.attackCoef[i][j];
                releaseRest[j][i] = 1.0f - engine.releaseCoef[i][j];
            }
        }
    }

    // Has to follow the last chunk, or the next block would start from old levels. After a mono
    // block the second channel's engine state keeps its former value, because its zero lanes are
    // not copied.
    void writeBack (CharacterEngine& engine, int numChannels) const noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            engine.channels[ch].highState = splitState[ch];
            engine.channels[ch].lowState = splitState[2 + ch];
        }

        for (int j = 0; j < numBands; ++j)
            for (int i = 0; i < numCharacters; ++i)
                engine.envelope[i][j] = bandEnvelopes[j][i];
    }
};

// One chunk's per-frame runs, each padded with zeros to a whole number of kernel vectors.
struct Chunk
{
    int count = 0;
    int padded = 0;
    alignas (32) float input[maxChannels][chunkFrames];
    alignas (32) float bands[maxChannels][numBands][chunkFrames];
    alignas (32) float envelopeFrames[numBands][chunkFrames][numCharacters];
    alignas (32) float envelopeRuns[numBands][chunkFrames];
    alignas (32) float weights[numCharacters][chunkFrames];
    alignas (32) float amounts[numCharacters][chunkFrames];
    alignas (32) float output[maxChannels][chunkFrames];
    alignas (32) float reduction[chunkFrames];
    bool engaged[numCharacters];
    bool amountSteady[numCharacters];
};

// Every character's weight and Amount over the chunk.
void fillRamps (CharacterEngine& engine, Chunk& chunk) noexcept
{
    const auto count = chunk.count;
    const auto padded = chunk.padded;
    auto& weights = chunk.weights;
    auto& amounts = chunk.amounts;

    // The usual crossfade moves exactly two weights: filled as a pair, their steps overlap.
    int fading[numCharacters];
    int numFading = 0;

    for (int i = 0; i < numCharacters; ++i)
        if (engine.characterWeight[i].isRamping())
            fading[numFading++] = i;

    bool weightFilled[numCharacters] = {};

    if (numFading == 2)
    {
        LinearRamp::processPair (engine.characterWeight[fading[0]],
                                 weights[fading[0]],
                                 engine.characterWeight[fading[1]],
                                 weights[fading[1]],
                                 count);
        weightFilled[fading[0]] = weightFilled[fading[1]] = true;
    }

    for (int i = 0; i < numCharacters; ++i)
    {
        auto& weight = engine.characterWeight[i];
        auto& amount = engine.characterAmount[i];

        // A character faded out and staying out needs no per-frame values, only its Amount ramp
        // advanced.
        if (! weightFilled[i] && ! weight.isRamping() && weight.current <= 0.0f)
        {
            chunk.engaged[i] = false;
            chunk.amountSteady[i] = true;

            if (amount.isRamping())
                amount.process (amounts[i], count);

            continue;
        }

        if (! weightFilled[i])
            weight.process (weights[i], count);

        chunk.amountSteady[i] = ! amount.isRamping();
        amount.process (amounts[i], count);
        std::fill (weights[i] + count, weights[i] + padded, 0.0f);
        std::fill (amounts[i] + count, amounts[i] + padded, 0.0f);
        // A ramp moves one way within a block, so its largest value is at an end.
        chunk.engaged[i] = weights[i][0] > 0.0f || weights[i][count - 1] > 0.0f;
    }
}

// The chunk's input, a mono chunk's right channel silent; the output and reading cleared.
void loadInput (Chunk& chunk, const float* const* in, int start, int numChannels) noexcept
{
    const auto count = chunk.count;
    const auto padded = chunk.padded;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        std::copy (in[ch] + start, in[ch] + start + count, chunk.input[ch]);
        std::fill (chunk.input[ch] + count, chunk.input[ch] + padded, 0.0f);
        std::fill (chunk.output[ch], chunk.output[ch] + padded, 0.0f);
    }

    if (numChannels < 2)
        std::fill (chunk.input[1], chunk.input[1] + count, 0.0f);

    std::fill (chunk.reduction, chunk.reduction + padded, 0.0f);
}

// The band split and the envelopes, frame by frame, into the chunk's band and envelope runs.
void followRecurrences (const SimdKernels& kernels, RecurrenceLanes& lanes, Chunk& chunk, int numChannels) noexcept
{
    FrameRecurrenceJob job;
    job.input[0] = chunk.input[0];
    job.input[1] = chunk.input[1];
    job.numChannels = numChannels;
    job.numFrames = chunk.count;
    job.splitState = lanes.splitState;
    job.splitCoef = lanes.splitCoef;
    job.envelopes = lanes.bandEnvelopes[0];
    job.attack = lanes.attack[0];
    job.attackRest = lanes.attackRest[0];
    job.release = lanes.release[0];
    job.releaseRest = lanes.releaseRest[0];

    for (int j = 0; j < numBands; ++j)
        job.envelopeFrames[j] = chunk.envelopeFrames[j][0];

    for (int ch = 0; ch < maxChannels; ++ch)
        for (int j = 0; j < numBands; ++j)
            job.bands[ch][j] = chunk.bands[ch][j];

    kernels.followFrames (job);

    for (int ch = 0; ch < numChannels; ++ch)
        for (auto& band : chunk.bands[ch])
            std::fill (band + chunk.count, band + chunk.padded, 0.0f);
}

// Every engaged character's nonlinear stage, accumulated into the chunk's output and reading.
void shapeCharacters (const SimdKernels& kernels, Chunk& chunk, int numChannels) noexcept
{
    for (int i = 0; i < numCharacters; ++i)
    {
        if (! chunk.engaged[i])
            continue;

        for (int j = 0; j < numBands; ++j)
        {
            // Gathers one character's envelope from every fourth value into a contiguous run.
            for (int n = 0; n < chunk.count; ++n)
                chunk.envelopeRuns[j][n] = chunk.envelopeFrames[j][n][i];

            std::fill (chunk.envelopeRuns[j] + chunk.count, chunk.envelopeRuns[j] + chunk.padded, 0.0f);
        }

        const auto& tuning = characterTunings[static_cast<size_t> (i)];
        CharacterShapeJob job;
        job.bandTunings = tuning.band.data();
        job.trimDb = tuning.trimDb;
        job.numChannels = numChannels;
        // Padded is fine here because this stage carries no state from chunk to chunk, and the
        // extra output frames are never copied out.
        job.numFrames = chunk.padded;
        job.amount = chunk.amounts[i];
        job.amountSteady = chunk.amountSteady[i];
        job.weight = chunk.weights[i];
        job.gainReduction = chunk.reduction;

        for (int j = 0; j < numBands; ++j)
            job.envelope[j] = chunk.envelopeRuns[j];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int j = 0; j < numBands; ++j)
                job.bands[ch][j] = chunk.bands[ch][j];

            job.input[ch] = chunk.input[ch];
            job.output[ch] = chunk.output[ch];
        }

        kernels.shapeCharacter (job);
    }
}
} // namespace

float CharacterEngine::process (const float* const* in,
                                float* const* out,
                                int32_t numChannels,
                                int32_t numFrames) noexcept
{
    RecurrenceLanes lanes (*this, numChannels > 1);
    auto largestReduction = 0.0f;

    for (int start = 0; start < numFrames; start += chunkFrames)
    {
        Chunk chunk;
        chunk.count = std::min (chunkFrames, numFrames - start);
        chunk.padded = (chunk.count + kernelPadding - 1) / kernelPadding * kernelPadding;

        fillRamps (*this, chunk);
        loadInput (chunk, in, start, numChannels);
        followRecurrences (*kernels, lanes, chunk, numChannels);
        shapeCharacters (*kernels, chunk, numChannels);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (chunk.output[ch], chunk.output[ch] + chunk.count, out[ch] + start);

        largestReduction = std::max (largestReduction, kernels->largest (chunk.reduction, chunk.count));
        gainReductionDb = chunk.reduction[chunk.count - 1];
    }

    lanes.writeBack (*this, numChannels);
    return largestReduction;
}

} // namespace torvex
