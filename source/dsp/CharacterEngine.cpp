#include "CharacterEngine.h"

#include "Decibels.h"
#include "SimdKernels.h"

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double lowCrossoverHz = 180.0;
constexpr double highCrossoverHz = 3200.0;

int32_t clampCharacter (int32_t character) noexcept
{
    return std::clamp (character, 0, numCharacters - 1);
}

float clampAmount (float amount) noexcept
{
    return std::clamp (amount, 0.0f, 1.0f);
}

float timeConstantCoef (float milliseconds, double rate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (static_cast<double> (milliseconds) * rate * 0.001)));
}
} // namespace

void CharacterEngine::prepare (double rate, int32_t character, const float* amounts) noexcept
{
    const auto lowCoef = static_cast<float> (1.0 - std::exp (-twoPi * lowCrossoverHz / rate));
    const auto highCoef = static_cast<float> (1.0 - std::exp (-twoPi * highCrossoverHz / rate));

    for (auto& split : channels)
        split = { lowCoef, highCoef, 0.0f, 0.0f };

    for (auto& characterEnvelopes : envelope)
        for (auto& bandEnvelope : characterEnvelopes)
            bandEnvelope = 0.0f;

    gainReductionDb = 0.0f;

    const auto selected = clampCharacter (character);
    const auto weightSteps = LinearRamp::samplesFor (rate, characterFadeSeconds);
    const auto amountSteps = LinearRamp::samplesFor (rate, amountRampSeconds);

    for (int i = 0; i < numCharacters; ++i)
    {
        characterWeight[i].rampSamples = weightSteps;
        characterWeight[i].jumpTo (i == selected ? 1.0f : 0.0f);

        characterAmount[i].rampSamples = amountSteps;
        characterAmount[i].jumpTo (clampAmount (amounts[i]));

        for (int j = 0; j < numBands; ++j)
        {
            const auto& band = characterTunings[static_cast<size_t> (i)].band[static_cast<size_t> (j)];
            attackCoef[i][j] = timeConstantCoef (band.attackMs, rate);
            releaseCoef[i][j] = timeConstantCoef (band.releaseMs, rate);
        }
    }
}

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
    const auto selected = clampCharacter (character);

    for (int i = 0; i < numCharacters; ++i)
        characterWeight[i].setTarget (i == selected ? 1.0f : 0.0f);
}

void CharacterEngine::setAmounts (const float* amounts) noexcept
{
    for (int i = 0; i < numCharacters; ++i)
        characterAmount[i].setTarget (clampAmount (amounts[i]));
}

void CharacterEngine::processFrame (const float* in, float* out, int32_t numChannels) noexcept
{
    float bands[maxChannels][numBands];

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto x = in[ch];
        auto& split = channels[ch];
        split.highState = (x - split.highState) * split.highCoef + split.highState;
        split.lowState = (x - split.lowState) * split.lowCoef + split.lowState;
        bands[ch][0] = split.lowState;
        bands[ch][1] = split.highState - split.lowState;
        bands[ch][2] = x - split.highState;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        out[ch] = 0.0f;

    gainReductionDb = 0.0f;

    for (int i = 0; i < numCharacters; ++i)
    {
        const auto w = characterWeight[i].next();
        const auto a = characterAmount[i].next();

        // The detector is linked: every channel of a band gets the same envelope, so the stereo
        // image never shifts. All characters keep following the input so a fade-in starts settled.
        for (int j = 0; j < numBands; ++j)
        {
            auto peak = 0.0f;

            for (int ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, std::fabs (bands[ch][j]));

            const auto coef = peak > envelope[i][j] ? attackCoef[i][j] : releaseCoef[i][j];
            envelope[i][j] = (1.0f - coef) * peak + coef * envelope[i][j];
        }

        if (w <= 0.0f)
            continue;

        if (a <= 0.0f)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                out[ch] = w * in[ch] + out[ch];

            continue;
        }

        const auto& tuning = characterTunings[static_cast<size_t> (i)];
        float accumulator[maxChannels] = { 0.0f, 0.0f };
        auto largestReduction = 0.0f;

        for (int j = (i == Dense ? 1 : 0); j < numBands; ++j)
        {
            const auto& band = tuning.band[static_cast<size_t> (j)];
            const auto levelDb = 20.0f * log10f (std::max (envelope[i][j], envelopeFloor));
            const auto over = levelDb - band.thresholdDb;
            const auto effectiveRatio = (band.ratio - 1.0f) * a + 1.0f;
            const auto slope = 1.0f - 1.0f / effectiveRatio;

            auto gr = 0.0f;

            if (over >= kneeHalfWidthDb)
                gr = slope * over;
            else if (over > -kneeHalfWidthDb)
                gr = ((over + kneeHalfWidthDb) * slope) * (over + kneeHalfWidthDb) / 12.0f;

            const auto gain = decibelsToGain (a * band.makeupDb - gr);
            const auto drive = (band.drive - 1.0f) * a + 1.0f;
            largestReduction = std::max (gr, largestReduction);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto v = gain * bands[ch][j];
                const auto s = tanhf (v * drive) / drive;
                accumulator[ch] = ((s - v) * a + v) + accumulator[ch];
            }
        }

        gainReductionDb = largestReduction * w + gainReductionDb;

        const auto trim = decibelsToGain (a * tuning.trimDb);

        if (i == Dense)
        {
            const auto lowGain = decibelsToGain (a * denseLowBoostDb);

            for (int ch = 0; ch < numChannels; ++ch)
                out[ch] = (trim * accumulator[ch] + lowGain * bands[ch][0]) * w + out[ch];
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                out[ch] = (trim * accumulator[ch]) * w + out[ch];
        }
    }
}

float CharacterEngine::processBlock (const float* const* in,
                                     float* const* out,
                                     int32_t numChannels,
                                     int32_t numFrames) noexcept
{
    constexpr int chunk = engineChunkFrames;
    const auto& kernels = activeKernels();
    auto largestReduction = 0.0f;
    const auto stereo = numChannels > 1;

    // The recurrences' state in the kernels' lane order: the split as (high L, high R, low L,
    // low R), a mono block keeping the right lanes at zero, where they stay and give the detector
    // nothing; the envelopes and their coefficients one band per four lanes, one lane per character.
    alignas (16) float splitState[4] = { channels[0].highState,
                                         stereo ? channels[1].highState : 0.0f,
                                         channels[0].lowState,
                                         stereo ? channels[1].lowState : 0.0f };
    alignas (16) const float splitCoef[4] = {
        channels[0].highCoef, channels[1].highCoef, channels[0].lowCoef, channels[1].lowCoef
    };
    alignas (16) float envelopes[numBands][numCharacters];
    alignas (16) float attack[numBands][numCharacters], release[numBands][numCharacters];
    alignas (16) float attackRest[numBands][numCharacters], releaseRest[numBands][numCharacters];

    for (int j = 0; j < numBands; ++j)
    {
        for (int i = 0; i < numCharacters; ++i)
        {
            envelopes[j][i] = envelope[i][j];
            attack[j][i] = attackCoef[i][j];
            release[j][i] = releaseCoef[i][j];
            attackRest[j][i] = 1.0f - attackCoef[i][j];
            releaseRest[j][i] = 1.0f - releaseCoef[i][j];
        }
    }

    for (int start = 0; start < numFrames; start += chunk)
    {
        const auto count = std::min (chunk, numFrames - start);
        const auto padded = (count + kernelPadding - 1) / kernelPadding * kernelPadding;

        alignas (32) float input[maxChannels][chunk];
        alignas (32) float bands[maxChannels][numBands][chunk];
        alignas (32) float envelopeFrames[numBands][chunk][numCharacters];
        alignas (32) float envelopeRuns[numBands][chunk];
        alignas (32) float weights[numCharacters][chunk];
        alignas (32) float amounts[numCharacters][chunk];
        alignas (32) float output[maxChannels][chunk];
        alignas (32) float reduction[chunk];

        bool engaged[numCharacters];
        bool amountSteady[numCharacters];

        // The usual crossfade moves exactly two weights: filled as a pair, their steps overlap.
        int fading[numCharacters];
        int numFading = 0;

        for (int i = 0; i < numCharacters; ++i)
            if (characterWeight[i].isRamping())
                fading[numFading++] = i;

        bool weightFilled[numCharacters] = {};

        if (numFading == 2)
        {
            LinearRamp::fillNextPair (
                characterWeight[fading[0]], weights[fading[0]], characterWeight[fading[1]], weights[fading[1]], count);
            weightFilled[fading[0]] = weightFilled[fading[1]] = true;
        }

        for (int i = 0; i < numCharacters; ++i)
        {
            // A character faded out and staying out needs no per-frame values, only its Amount
            // ramp advanced.
            if (! weightFilled[i] && ! characterWeight[i].isRamping() && characterWeight[i].current <= 0.0f)
            {
                engaged[i] = false;
                amountSteady[i] = true;

                if (characterAmount[i].isRamping())
                    characterAmount[i].fillNext (amounts[i], count);

                continue;
            }

            if (! weightFilled[i])
                characterWeight[i].fillNext (weights[i], count);

            amountSteady[i] = ! characterAmount[i].isRamping();
            characterAmount[i].fillNext (amounts[i], count);
            std::fill (weights[i] + count, weights[i] + padded, 0.0f);
            std::fill (amounts[i] + count, amounts[i] + padded, 0.0f);
            // A ramp moves one way within a block, so its largest value is at an end.
            engaged[i] = weights[i][0] > 0.0f || weights[i][count - 1] > 0.0f;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::copy (in[ch] + start, in[ch] + start + count, input[ch]);
            std::fill (input[ch] + count, input[ch] + padded, 0.0f);
            std::fill (output[ch], output[ch] + padded, 0.0f);
        }

        if (! stereo)
            std::fill (input[1], input[1] + count, 0.0f);

        std::fill (reduction, reduction + padded, 0.0f);

        FrameRecurrenceJob recurrences;
        recurrences.input[0] = input[0];
        recurrences.input[1] = input[1];
        recurrences.numFrames = count;
        recurrences.splitState = splitState;
        recurrences.splitCoef = splitCoef;
        recurrences.envelopes = envelopes[0];
        recurrences.attack = attack[0];
        recurrences.attackRest = attackRest[0];
        recurrences.release = release[0];
        recurrences.releaseRest = releaseRest[0];
        recurrences.envelopeFrames = envelopeFrames[0][0];

        for (int ch = 0; ch < maxChannels; ++ch)
            for (int j = 0; j < numBands; ++j)
                recurrences.bands[ch][j] = bands[ch][j];

        kernels.followFrames (recurrences);

        for (int ch = 0; ch < numChannels; ++ch)
            for (auto& band : bands[ch])
                std::fill (band + count, band + padded, 0.0f);

        for (int i = 0; i < numCharacters; ++i)
        {
            if (! engaged[i])
                continue;

            for (int j = 0; j < numBands; ++j)
            {
                for (int n = 0; n < count; ++n)
                    envelopeRuns[j][n] = envelopeFrames[j][n][i];

                std::fill (envelopeRuns[j] + count, envelopeRuns[j] + padded, 0.0f);
            }

            const auto& tuning = characterTunings[static_cast<size_t> (i)];
            CharacterShapeJob job;
            job.character = i;
            job.bandTunings = tuning.band.data();
            job.trimDb = tuning.trimDb;
            job.numChannels = numChannels;
            job.numFrames = padded;
            job.amount = amounts[i];
            job.amountSteady = amountSteady[i];
            job.weight = weights[i];
            job.gainReduction = reduction;

            for (int j = 0; j < numBands; ++j)
                job.envelope[j] = envelopeRuns[j];

            for (int ch = 0; ch < numChannels; ++ch)
            {
                for (int j = 0; j < numBands; ++j)
                    job.bands[ch][j] = bands[ch][j];

                job.input[ch] = input[ch];
                job.output[ch] = output[ch];
            }

            kernels.shapeCharacter (job);
        }

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (output[ch], output[ch] + count, out[ch] + start);

        largestReduction = std::max (largestReduction, kernels.largest (reduction, count));
        gainReductionDb = reduction[count - 1];
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        channels[ch].highState = splitState[ch];
        channels[ch].lowState = splitState[2 + ch];
    }

    for (int j = 0; j < numBands; ++j)
        for (int i = 0; i < numCharacters; ++i)
            envelope[i][j] = envelopes[j][i];

    return largestReduction;
}

} // namespace torvex
