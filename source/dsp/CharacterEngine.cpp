#include "CharacterEngine.h"

#include <algorithm>
#include <cmath>

namespace torvex
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double lowCrossoverHz = 180.0;
constexpr double highCrossoverHz = 3200.0;
constexpr float denseLowBoostDb = 1.5f;
constexpr float envelopeFloor = 1.0e-12f; // -240 dB, so silence never reaches log10f(0)
constexpr float kneeHalfWidthDb = 3.0f;    // a 6 dB soft knee centred on the threshold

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

float dbToGain (float db) noexcept
{
    return powf (10.0f, db / 20.0f);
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

            const auto gain = dbToGain (a * band.makeupDb - gr);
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

        const auto trim = dbToGain (a * tuning.trimDb);

        if (i == Dense)
        {
            const auto lowGain = dbToGain (a * denseLowBoostDb);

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

} // namespace torvex
