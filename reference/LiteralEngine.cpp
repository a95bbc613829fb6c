#include "LiteralEngine.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace torvex::reference
{

namespace
{
// One step of a band-split low-pass. On silent input a step flushed to zero (denormals off) leaves
// the state at zero instead of holding it at a tiny value for good.
float onePoleStep (float x, float state, float coef) noexcept
{
    const auto step = (x - state) * coef;
    return step != 0.0f || x != 0.0f ? step + state : 0.0f;
}
} // namespace

void processLiteralFrame (CharacterEngine& engine, const float* in, float* out, int32_t numChannels) noexcept
{
    float bands[maxChannels][numBands];

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto x = in[ch];
        auto& split = engine.channels[ch];
        split.highState = onePoleStep (x, split.highState, split.highCoef);
        split.lowState = onePoleStep (x, split.lowState, split.lowCoef);
        bands[ch][0] = split.lowState;
        bands[ch][1] = split.highState - split.lowState;
        bands[ch][2] = x - split.highState;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        out[ch] = 0.0f;

    engine.gainReductionDb = 0.0f;

    for (int i = 0; i < numCharacters; ++i)
    {
        const auto w = engine.characterWeight[i].next();
        const auto a = engine.characterAmount[i].next();

        // The detector is linked: every channel of a band gets the same envelope, so the stereo
        // image never shifts. All characters keep following the input so a fade-in starts settled.
        for (int j = 0; j < numBands; ++j)
        {
            auto peak = 0.0f;

            for (int ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, std::fabs (bands[ch][j]));

            auto& envelope = engine.envelope[i][j];
            const auto coef = peak > envelope ? engine.attackCoef[i][j] : engine.releaseCoef[i][j];
            envelope = (1.0f - coef) * peak + coef * envelope;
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

        for (int j = 0; j < numBands; ++j)
        {
            const auto& band = tuning.band[static_cast<size_t> (j)];

            if (! band.compressed)
                continue;

            const auto levelDb = 20.0f * log10f (std::max (engine.envelope[i][j], envelopeFloor));
            const auto over = levelDb - band.thresholdDb;
            const auto effectiveRatio = (band.ratio - 1.0f) * a + 1.0f;
            const auto slope = 1.0f - 1.0f / effectiveRatio;

            auto gr = 0.0f;

            if (over >= kneeHalfWidthDb)
                gr = slope * over;
            else if (over > -kneeHalfWidthDb)
                gr = ((over + kneeHalfWidthDb) * slope) * (over + kneeHalfWidthDb) / kneeCurveDivisorDb;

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

        engine.gainReductionDb = largestReduction * w + engine.gainReductionDb;

        const auto trim = decibelsToGain (a * tuning.trimDb);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto shaped = trim * accumulator[ch];

            for (int j = 0; j < numBands; ++j)
            {
                const auto& band = tuning.band[static_cast<size_t> (j)];

                if (! band.compressed)
                    shaped = decibelsToGain (a * band.liftDb) * bands[ch][j] + shaped;
            }

            out[ch] = shaped * w + out[ch];
        }
    }
}

} // namespace torvex::reference
