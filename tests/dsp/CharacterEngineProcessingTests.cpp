#include "dsp/EngineTestSupport.h"
#include "reference/LiteralEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace torvex
{
namespace
{

using testing::Amounts;
using testing::amountsWith;
using testing::halfUlpAtOne;
using testing::holdSplitAt;
using testing::preparedEngine;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

struct Tone
{
    double frequencyHz;
    double amplitude;
    double phase;
};

// A loud three-tone programme that drives every band of every character well over threshold.
const std::vector<Tone> loudLeft { { 90.0, 0.3, 0.0 }, { 1100.0, 0.2, 0.5 }, { 7000.0, 0.15, 1.0 } };
const std::vector<Tone> loudRight { { 90.0, 0.25, 0.7 }, { 1100.0, 0.25, 0.1 }, { 7000.0, 0.1, 2.0 } };

float toneSample (const std::vector<Tone>& tones, int frame)
{
    auto sum = 0.0;

    for (const auto& tone : tones)
        sum += tone.amplitude * std::sin (twoPi * tone.frequencyHz * frame / rate + tone.phase);

    return static_cast<float> (sum);
}

struct StereoFrame
{
    float in[2];
    float out[2];
};

StereoFrame processLoud (CharacterEngine& engine, int frame, int numChannels = 2)
{
    StereoFrame f { { toneSample (loudLeft, frame), toneSample (loudRight, frame) }, {} };
    reference::processLiteralFrame (engine, f.in, f.out, numChannels);
    return f;
}

TEST (CharacterEngineProcessing, AmountZeroPassesInputBitExact)
{
    for (int character = 0; character < numCharacters; ++character)
        for (const auto numChannels : { 1, 2 })
        {
            // The other characters' Amounts are up, so only the selected one's pass-through can explain the result.
            auto engine = preparedEngine (rate, character, amountsWith (character, 0.0f, 1.0f));

            for (int frame = 0; frame < 4800; ++frame)
            {
                const auto f = processLoud (engine, frame, numChannels);

                for (int ch = 0; ch < numChannels; ++ch)
                    ASSERT_EQ (f.out[ch], f.in[ch]) << "character " << character << ", frame " << frame;

                ASSERT_EQ (engine.gainReductionDb, 0.0f);
            }
        }
}

TEST (CharacterEngineProcessing, SilenceGivesExactZero)
{
    for (int character = 0; character < numCharacters; ++character)
        for (const auto amount : { 0.0f, 0.37f, 1.0f })
        {
            auto engine = preparedEngine (rate, character, amountsWith (character, amount, 1.0f - amount));
            const float in[2] {};

            for (int frame = 0; frame < 4800; ++frame)
            {
                // A fade half way through engages two characters at once.
                if (frame == 2400)
                    engine.setCharacter ((character + 1) % numCharacters);

                float out[2] { 1.0f, 1.0f };
                reference::processLiteralFrame (engine, in, out, 2);
                ASSERT_EQ (out[0], 0.0f) << "character " << character << ", Amount " << amount << ", frame " << frame;
                ASSERT_EQ (out[1], 0.0f);
                ASSERT_EQ (engine.gainReductionDb, 0.0f);
            }
        }
}

// Warm's low band held at a steady level (split and envelope at rest on a constant input), so one
// frame shows the compressor's static curve exactly.
TEST (CharacterEngineProcessing, GainReductionMatchesCheckValues)
{
    struct ReductionCase
    {
        float amount;
        double levelDb;
        double reductionDb;
        double bandGainDb;
    };

    const ReductionCase cases[] = {
        { 1.0f, -15.0, 5.4545, -2.0545 },
        { 0.5f, -15.0, 3.75, -2.05 },
        { 1.0f, -25.0, 0.40909, 2.99091 },
    };

    for (const auto& c : cases)
    {
        auto engine = preparedEngine (rate, Warm, amountsWith (Warm, c.amount));
        const auto x = static_cast<float> (testing::gainOfDb (c.levelDb));
        holdSplitAt (engine, 0, x);
        engine.envelope[Warm][0] = x;

        float out = 0.0f;
        reference::processLiteralFrame (engine, &x, &out, 1);

        // The check values are printed to 5 significant digits; float log10f and powf add ~1e-6 dB.
        EXPECT_NEAR (engine.gainReductionDb, c.reductionDb, 5.0e-5 + 1.0e-5) << c.levelDb << " dB, Amount " << c.amount;

        // A band gain rounded to 5e-5 dB is 6e-6 relative; tanhf and powf add a few ulps.
        const auto expected = testing::referenceSaturatedBand (testing::gainOfDb (c.bandGainDb) * x, Warm, 0, c.amount);
        EXPECT_NEAR (out, expected, std::fabs (expected) * 1.0e-5) << c.levelDb << " dB, Amount " << c.amount;
    }
}

TEST (CharacterEngineProcessing, SteadyLowBandMatchesClosedFormSaturator)
{
    for (const auto character : { Warm, Punch, Air })
        for (const auto amount : { 1.0f, 0.5f, 0.1f })
            for (const auto x : { 0.01f, 0.1778f, -0.7f, 1.0f, 2.0f, -4.0f })
            {
                auto engine = preparedEngine (rate, character, amountsWith (character, amount));
                holdSplitAt (engine, 0, x);
                engine.envelope[character][0] = std::fabs (x);

                float out = 0.0f;
                reference::processLiteralFrame (engine, &x, &out, 1);

                const auto reduction = testing::referenceGainReductionDb (
                    testing::levelDbOf (engine.envelope[character][0]), testing::tuningOf (character, 0), amount);
                const auto expected = testing::referenceBandOutput (x, reduction, character, 0, amount);

                // Single-precision log10f, powf and tanhf against double: a few ulps, well inside 1e-5.
                EXPECT_NEAR (engine.gainReductionDb, reduction, 1.0e-4)
                    << "character " << character << ", Amount " << amount << ", input " << x;
                EXPECT_NEAR (out, expected, std::fabs (expected) * 1.0e-5)
                    << "character " << character << ", Amount " << amount << ", input " << x;
            }
}

TEST (CharacterEngineProcessing, DenseLowBandIsOnlyBoosted)
{
    for (const auto amount : { 1.0f, 0.5f })
        for (const auto x : { 0.05f, 0.5f, 1.0f, -2.0f })
        {
            auto engine = preparedEngine (rate, Dense, amountsWith (Dense, amount));
            holdSplitAt (engine, 0, x);
            engine.envelope[Dense][0] = std::fabs (x);

            float out = 0.0f;
            reference::processLiteralFrame (engine, &x, &out, 1);

            // The low band is far over Dense's -30 dB threshold, yet neither reduced nor saturated nor trimmed.
            const auto expected = testing::gainOfDb (amount * 1.5) * x;
            EXPECT_NEAR (out, expected, std::fabs (expected) * 4.0 * halfUlpAtOne)
                << "Amount " << amount << ", input " << x;
            EXPECT_EQ (engine.gainReductionDb, 0.0f) << "Amount " << amount << ", input " << x;
        }
}

// Below threshold - 3 dB only makeup, trim and Dense's low boost act. A quiet three-tone signal is
// fitted, by least squares over the frames, as a sum of the bands the engine split it into.
TEST (CharacterEngineProcessing, QuietSignalGetsEachBandsMakeupAndTrim)
{
    const std::vector<Tone> quiet { { 40.0, 1.0e-4, 0.0 }, { 1000.0, 1.0e-4, 0.3 }, { 10000.0, 1.0e-4, 0.6 } };

    for (int character = 0; character < numCharacters; ++character)
        for (const auto amount : { 1.0f, 0.5f })
        {
            auto engine = preparedEngine (rate, character, amountsWith (character, amount));
            double normal[3][3] {};
            double projection[3] {};

            for (int frame = 0; frame < 12000; ++frame)
            {
                const auto x = toneSample (quiet, frame);
                float out = 0.0f;
                reference::processLiteralFrame (engine, &x, &out, 1);
                ASSERT_EQ (engine.gainReductionDb, 0.0f);

                const auto b = testing::bandsAfterFrame (engine, 0, x);
                const double bands[3] { b.low, b.mid, b.high };

                for (int r = 0; r < 3; ++r)
                {
                    projection[r] += bands[r] * out;

                    for (int c = 0; c < 3; ++c)
                        normal[r][c] += bands[r] * bands[c];
                }
            }

            const auto determinant = [] (const double m[3][3])
            {
                return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            };

            const auto full = determinant (normal);

            for (int band = 0; band < numBands; ++band)
            {
                double replaced[3][3];

                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        replaced[r][c] = c == band ? projection[r] : normal[r][c];

                const auto fitted = determinant (replaced) / full;
                const auto expected = character == Dense && band == 0
                                          ? testing::gainOfDb (amount * 1.5)
                                          : testing::gainOfDb (amount * testing::tuningOf (character, band).makeupDb +
                                                               amount * testing::trimDbOf (character));

                // tanh's curvature at these levels is below 1e-6 relative; float rounding of the output adds
                // about as much.
                EXPECT_NEAR (fitted, expected, expected * 1.0e-5)
                    << "character " << character << ", Amount " << amount << ", band " << band;
            }
        }
}

// Each band's transfer against the one-pole low-passes it is built from:
// low = H180, mid = H3200 - H180, high = 1 - H3200, with H(w) = c / (1 - (1 - c) e^-jw).
TEST (CharacterEngineProcessing, BandSplitIsComplementaryOnePoles)
{
    for (const auto frequencyHz : { 40.0, 180.0, 1000.0, 3200.0, 12000.0 })
    {
        auto engine = preparedEngine (rate, Warm, amountsWith (Warm, 0.0f));
        const auto w = twoPi * frequencyHz / rate;
        const std::complex<double> delay = std::polar (1.0, -w);
        const auto onePole = [&] (float coef)
        { return static_cast<double> (coef) / (1.0 - (1.0 - static_cast<double> (coef)) * delay); };
        const auto lowPass = onePole (engine.channels[0].lowCoef);
        const auto highPass = onePole (engine.channels[0].highCoef);
        const std::complex<double> expected[3] { lowPass, highPass - lowPass, 1.0 - highPass };

        std::complex<double> input {};
        std::complex<double> measured[3] {};
        constexpr int settleFrames = 4800;

        // One second: every test frequency fits a whole number of cycles, so the sums are exact DFT bins.
        for (int frame = 0; frame < settleFrames + 48000; ++frame)
        {
            const auto x = static_cast<float> (0.5 * std::sin (w * frame));
            float out = 0.0f;
            reference::processLiteralFrame (engine, &x, &out, 1);

            const auto b = testing::bandsAfterFrame (engine, 0, x);
            ASSERT_NEAR (b.low + b.mid + b.high, x, 4.0 * halfUlpAtOne) << frequencyHz << " Hz, frame " << frame;

            if (frame >= settleFrames)
            {
                const auto bin = std::polar (1.0, -w * frame);
                input += static_cast<double> (x) * bin;
                measured[0] += static_cast<double> (b.low) * bin;
                measured[1] += static_cast<double> (b.mid) * bin;
                measured[2] += static_cast<double> (b.high) * bin;
            }
        }

        for (int band = 0; band < numBands; ++band)
            EXPECT_LT (std::abs (measured[band] / input - expected[band]), 1.0e-5)
                << frequencyHz << " Hz, band " << band;
    }
}

// A constant low band from the first frame: the envelope is x (1 - e^(-t / attack)) on the way up
// and decays as e^(-t / release) on the way down, at any rate.
TEST (CharacterEngineProcessing, EnvelopeStepResponseFollowsAttackAndRelease)
{
    for (const auto engineRate : { 48000.0, 192000.0 })
        for (int character = 0; character < numCharacters; ++character)
        {
            auto engine = preparedEngine (engineRate, Warm, amountsWith (Warm, 1.0f));
            const auto& tuning = testing::tuningOf (character, 0);
            const auto framesIn = [&] (float ms) { return static_cast<int> (std::lround (ms * engineRate * 0.001)); };
            const auto run = [&] (float x, int frames)
            {
                float out = 0.0f;

                for (int n = 0; n < frames; ++n)
                    reference::processLiteralFrame (engine, &x, &out, 1);
            };

            constexpr float x = 0.5f;
            holdSplitAt (engine, 0, x);

            // Rounding errors of the recurrence decay with the envelope itself: at most one ulp per time constant's
            // frames.
            const auto attackTolerance = framesIn (tuning.attackMs) * 2.0 * halfUlpAtOne;
            run (x, framesIn (tuning.attackMs / 2.0f));
            EXPECT_NEAR (engine.envelope[character][0], x * (1.0 - std::exp (-0.5)), attackTolerance)
                << "character " << character << " at " << engineRate << " Hz";
            run (x, framesIn (tuning.attackMs) - framesIn (tuning.attackMs / 2.0f));
            EXPECT_NEAR (engine.envelope[character][0], x * (1.0 - std::exp (-1.0)), attackTolerance)
                << "character " << character << " at " << engineRate << " Hz";

            run (x, framesIn (tuning.attackMs) * 40);
            const auto settled = static_cast<double> (engine.envelope[character][0]);
            EXPECT_NEAR (settled, x, attackTolerance);

            holdSplitAt (engine, 0, 0.0f);
            const auto releaseTolerance = framesIn (tuning.releaseMs) * 2.0 * halfUlpAtOne;
            run (0.0f, framesIn (tuning.releaseMs));
            EXPECT_NEAR (engine.envelope[character][0] / settled, std::exp (-1.0), releaseTolerance)
                << "character " << character << " at " << engineRate << " Hz";
        }
}

TEST (CharacterEngineProcessing, PeakEqualToEnvelopeUsesRelease)
{
    auto probe = preparedEngine (rate, Warm, amountsWith (Warm, 1.0f));
    const auto attack = probe.attackCoef[Warm][0];
    const auto release = probe.releaseCoef[Warm][0];
    const auto follow = [] (float coef, float peak, float envelope) { return (1.0f - coef) * peak + coef * envelope; };

    // The two coefficients give the same envelope up to rounding, so look for a level whose last
    // bit tells them apart.
    auto x = 0.1f;

    while (x < 0.2f && follow (attack, x, x) == follow (release, x, x))
        x = std::nextafter (x, 1.0f);

    ASSERT_NE (follow (attack, x, x), follow (release, x, x)) << "no level separates attack from release";

    auto engine = probe;
    holdSplitAt (engine, 0, x);
    engine.envelope[Warm][0] = x;

    float out = 0.0f;
    reference::processLiteralFrame (engine, &x, &out, 1);

    EXPECT_EQ (engine.envelope[Warm][0], follow (release, x, x));
    EXPECT_EQ (engine.envelope[Punch][0], follow (engine.attackCoef[Punch][0], x, 0.0f)) << "a peak above uses attack";
}

TEST (CharacterEngineProcessing, StereoDetectorIsLinked)
{
    constexpr float loud = 0.5f;
    constexpr float quiet = 1.0e-4f;

    for (const auto loudChannel : { 0, 1 })
    {
        auto engine = preparedEngine (rate, Warm, amountsWith (Warm, 1.0f));
        const auto quietChannel = 1 - loudChannel;
        float in[2];
        in[loudChannel] = loud;
        in[quietChannel] = quiet;
        holdSplitAt (engine, 0, in[0]);
        holdSplitAt (engine, 1, in[1]);

        float out[2] {};

        for (int frame = 0; frame < 96000; ++frame)
            reference::processLiteralFrame (engine, in, out, 2);

        // Within about one ulp per attack time constant's frames, where the recurrence stops moving.
        const auto attackFrames = testing::tuningOf (Warm, 0).attackMs * rate * 0.001;
        ASSERT_NEAR (engine.envelope[Warm][0], loud, loud * attackFrames * 2.0 * halfUlpAtOne)
            << "the envelope follows the louder channel";
        ASSERT_GT (engine.gainReductionDb, 9.0f);

        // The quiet channel is far below the saturator's knee, so its gain is the band gain set by the loud one.
        const auto bandGain = testing::gainOfDb (testing::tuningOf (Warm, 0).makeupDb + testing::trimDbOf (Warm) -
                                                 engine.gainReductionDb);
        EXPECT_NEAR (out[quietChannel] / quiet, bandGain, bandGain * 1.0e-5) << "loud channel " << loudChannel;
    }
}

TEST (CharacterEngineProcessing, MonoUsesAndAdvancesChannelZeroOnly)
{
    auto engine = preparedEngine (rate, Punch, amountsWith (Punch, 1.0f));
    engine.channels[1].lowState = 0.25f;
    engine.channels[1].highState = -0.5f;

    for (int frame = 0; frame < 2000; ++frame)
    {
        // Channel 1's input is loud but must not reach the detector.
        const float in[2] { frame < 1000 ? 0.0f : toneSample (loudLeft, frame), 0.9f };
        float out[2] { 0.0f, 123.0f };
        reference::processLiteralFrame (engine, in, out, 1);

        ASSERT_EQ (out[1], 123.0f);

        if (frame < 1000)
        {
            ASSERT_EQ (out[0], 0.0f);

            for (int i = 0; i < numCharacters; ++i)
                for (int j = 0; j < numBands; ++j)
                    ASSERT_EQ (engine.envelope[i][j], 0.0f);
        }
    }

    EXPECT_NE (engine.channels[0].lowState, 0.0f);
    EXPECT_NE (engine.envelope[Punch][1], 0.0f);
    EXPECT_EQ (engine.channels[1].lowState, 0.25f);
    EXPECT_EQ (engine.channels[1].highState, -0.5f);
}

// During a fade the output and the reading are the weighted sums of each character alone, each at
// its own Amount; a character's reading is its largest band reduction at its envelopes.
TEST (CharacterEngineProcessing, FadeMixesCharactersByWeight)
{
    struct FadeCase
    {
        Character from;
        float fromAmount;
        Character to;
        float toAmount;
    };

    const FadeCase cases[] = {
        { Warm, 1.0f, Punch, 0.6f },
        { Air, 0.8f, Dense, 1.0f },
        { Dense, 0.3f, Warm, 0.0f },
    };

    for (const auto& c : cases)
    {
        Amounts amounts {};
        amounts[static_cast<size_t> (c.from)] = c.fromAmount;
        amounts[static_cast<size_t> (c.to)] = c.toAmount;
        auto engine = preparedEngine (rate, c.from, amounts);

        for (int frame = 0; frame < 14400; ++frame)
            processLoud (engine, frame);

        engine.setCharacter (c.to);
        auto largestDifferenceDb = 0.0;

        for (int frame = 14400; frame < 14400 + 1500; ++frame)
        {
            auto fromAlone = engine;
            auto toAlone = engine;

            for (int i = 0; i < numCharacters; ++i)
            {
                fromAlone.characterWeight[i].reset (i == c.from ? 1.0f : 0.0f);
                toAlone.characterWeight[i].reset (i == c.to ? 1.0f : 0.0f);
            }

            const auto mixed = processLoud (engine, frame);
            const auto fromOnly = processLoud (fromAlone, frame);
            const auto toOnly = processLoud (toAlone, frame);
            const auto wFrom = static_cast<double> (engine.characterWeight[c.from].current);
            const auto wTo = static_cast<double> (engine.characterWeight[c.to].current);

            // Outputs near 1 and readings near 10 dB, each a sum of a few float products.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (mixed.out[ch], wFrom * fromOnly.out[ch] + wTo * toOnly.out[ch], 1.0e-6)
                    << "frame " << frame;

            ASSERT_NEAR (
                engine.gainReductionDb, wFrom * fromAlone.gainReductionDb + wTo * toAlone.gainReductionDb, 1.0e-5)
                << "frame " << frame;
            ASSERT_NEAR (fromAlone.gainReductionDb,
                         testing::referenceCharacterReductionDb (fromAlone, c.from, c.fromAmount),
                         1.0e-4)
                << "frame " << frame;
            ASSERT_NEAR (
                toAlone.gainReductionDb, testing::referenceCharacterReductionDb (toAlone, c.to, c.toAmount), 1.0e-4)
                << "frame " << frame;

            largestDifferenceDb =
                std::max (largestDifferenceDb,
                          std::fabs (static_cast<double> (fromAlone.gainReductionDb - toAlone.gainReductionDb)));
        }

        EXPECT_EQ (engine.characterWeight[c.from].current, 0.0f);
        EXPECT_GT (largestDifferenceDb, 1.0) << "the two characters must differ for the sums to mean anything";
    }
}

// Every deviation from the input (ratio, makeup, drive, blend, trim) shrinks with the Amount, so
// the output is continuous where the pass-through hands over to the processed path.
TEST (CharacterEngineProcessing, AmountRisingFromZeroDoesNotClick)
{
    constexpr int settleFrames = 14400;
    constexpr int windowFrames = 4800;

    for (int character = 0; character < numCharacters; ++character)
    {
        // Largest deviation from the input over a window, for an Amount held fixed.
        const auto largestDeviation = [&] (float amount)
        {
            auto engine = preparedEngine (rate, character, amountsWith (character, amount));
            auto largest = 0.0f;

            for (int frame = 0; frame < settleFrames + windowFrames; ++frame)
            {
                const auto f = processLoud (engine, frame);

                if (frame >= settleFrames)
                    largest = std::max ({ largest, std::fabs (f.out[0] - f.in[0]), std::fabs (f.out[1] - f.in[1]) });
            }

            return largest;
        };

        const auto atMilli = largestDeviation (1.0e-3f);
        const auto atTenthMilli = largestDeviation (1.0e-4f);

        // No part of the deviation survives as the Amount goes to 0: it is proportional to it.
        EXPECT_NEAR (atTenthMilli / atMilli, 0.1f, 0.01f) << "character " << character;

        auto engine = preparedEngine (rate, character, amountsWith (character, 0.0f));

        for (int frame = 0; frame < settleFrames; ++frame)
            processLoud (engine, frame);

        engine.setAmounts (amountsWith (character, 1.0f).data());
        const auto first = processLoud (engine, settleFrames);
        ASSERT_TRUE (first.out[0] != first.in[0] || first.out[1] != first.in[1])
            << "the processed path must have started";

        const auto firstDeviation =
            std::max (std::fabs (first.out[0] - first.in[0]), std::fabs (first.out[1] - first.in[1]));
        EXPECT_LE (firstDeviation, atMilli * (1.0f / 960.0f) / 1.0e-3f * 1.05f) << "character " << character;
        EXPECT_LT (firstDeviation, 0.003f) << "character " << character;
    }
}

TEST (CharacterEngineProcessing, EveryCharactersEnvelopesFollowTheInput)
{
    for (const auto amount : { 0.0f, 1.0f })
    {
        auto engine = preparedEngine (rate, Air, amountsWith (Air, amount));
        constexpr float x = 0.4f;
        holdSplitAt (engine, 0, x);
        float out = 0.0f;

        for (int frame = 0; frame < 48000; ++frame)
            reference::processLiteralFrame (engine, &x, &out, 1);

        // A second is over 28 attack time constants of the slowest band. The recurrence settles within
        // about one ulp per time constant's frames of the input, where a step rounds to nothing.
        for (int i = 0; i < numCharacters; ++i)
        {
            const auto frames = testing::tuningOf (i, 0).attackMs * rate * 0.001;
            EXPECT_NEAR (engine.envelope[i][0], x, x * frames * 2.0 * halfUlpAtOne)
                << "character " << i << ", Air at Amount " << amount;
        }
    }
}

TEST (CharacterEngineProcessing, ReadingIsZeroExactlyWhenEveryBandIsBelowTheKnee)
{
    auto engine = preparedEngine (rate, Punch, amountsWith (Punch, 1.0f));
    auto reducedDuringBurst = false;

    for (int frame = 0; frame < 9600 + 144000; ++frame)
    {
        if (frame < 9600)
            processLoud (engine, frame);
        else
        {
            const float in[2] {};
            float out[2];
            reference::processLiteralFrame (engine, in, out, 2);
        }

        auto highestOverDb = -1000.0;

        for (int j = 0; j < numBands; ++j)
            highestOverDb =
                std::max (highestOverDb,
                          testing::levelDbOf (engine.envelope[Punch][j]) - testing::tuningOf (Punch, j).thresholdDb);

        reducedDuringBurst = reducedDuringBurst || engine.gainReductionDb > 3.0f;

        // Frames within float rounding of the knee's lower end could go either way.
        if (std::fabs (highestOverDb + 3.0) < 1.0e-4)
            continue;

        ASSERT_EQ (engine.gainReductionDb > 0.0f, highestOverDb > -3.0)
            << "frame " << frame << ", over " << highestOverDb;
    }

    EXPECT_TRUE (reducedDuringBurst);
    EXPECT_EQ (engine.gainReductionDb, 0.0f);
}

} // namespace
} // namespace torvex
