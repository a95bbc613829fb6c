#include "dsp/EngineTestSupport.h"
#include "reference/LiteralEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace torvex
{
namespace
{

using testing::Amounts;
using testing::halfUlpAtOne;
using testing::preparedEngine;

// Each oversampling path holds its engine by value and the block processing copies nothing else.
static_assert (std::is_trivially_copyable_v<CharacterEngine> && std::is_standard_layout_v<CharacterEngine>);
static_assert (std::is_trivially_copyable_v<LinearRamp> && std::is_standard_layout_v<LinearRamp>);

// Four different values, so an Amount stored under the wrong character shows up in a comparison.
const Amounts someAmounts { 0.5f, 0.25f, 1.0f, 0.75f };

// Advances the ramps without a signal: they count frames, so silence moves them as well as sound
// does.
void runSilentFrames (CharacterEngine& engine, int frames)
{
    const float in[2] {};
    float out[2] {};

    for (int n = 0; n < frames; ++n)
        reference::processLiteralFrame (engine, in, out, 2);
}

// Reads the weight in force now, not the target, so right after setCharacter it still gives the
// old value until frames have run.
float weightOf (const CharacterEngine& engine, int character)
{
    return engine.characterWeight[character].current;
}

TEST (CharacterEngineSetup, CoefficientsMatchCheckValues)
{
    struct CoefficientCase
    {
        double rate;
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        float (*read) (const CharacterEngine&);
        double expected;
        // The place value of the last digit given in expected: 0.02328653 has eight decimals,
        // hence 1.0e-8. Half of it is the most the rounded check value can be off.
        double lastPrintedDigit;
    };

    const CoefficientCase cases[] = {
        { 48000.0, "lowCoef", [] (const CharacterEngine& e) { return e.channels[0].lowCoef; }, 0.02328653, 1.0e-8 },
        { 48000.0, "highCoef", [] (const CharacterEngine& e) { return e.channels[0].highCoef; }, 0.3422162, 1.0e-7 },
        { 48000.0,
          "Warm low attack",
          [] (const CharacterEngine& e) { return e.attackCoef[Warm][0]; },
          0.9991323,
          1.0e-7 },
        { 48000.0,
          "Warm low release",
          [] (const CharacterEngine& e) { return e.releaseCoef[Warm][0]; },
          0.9998775,
          1.0e-7 },
        { 192000.0, "lowCoef", [] (const CharacterEngine& e) { return e.channels[0].lowCoef; }, 0.005873171, 1.0e-9 },
        { 192000.0, "highCoef", [] (const CharacterEngine& e) { return e.channels[0].highCoef; }, 0.09942313, 1.0e-8 },
    };

    for (const auto& c : cases)
    {
        const auto engine = preparedEngine (c.rate, Warm, someAmounts);

        // The check values are rounded to seven significant digits, and the engine narrows to float.
        const auto tolerance = c.lastPrintedDigit / 2.0 + c.expected * 2.0 * halfUlpAtOne;
        // For lowCoef at 48 kHz the tolerance is 5.0e-9 for the printed digits plus about 2.8e-9
        // for float rounding, so some 7.8e-9 in all.
        EXPECT_NEAR (c.read (engine), c.expected, tolerance) << c.what << " at " << c.rate << " Hz";
        // Both channels must filter identically, so their coefficients are compared exactly, with
        // no tolerance.
        EXPECT_EQ (engine.channels[1].lowCoef, engine.channels[0].lowCoef);
        EXPECT_EQ (engine.channels[1].highCoef, engine.channels[0].highCoef);
    }
}

// Every envelope coefficient is a time constant: after attackMs (releaseMs) at the engine's rate the
// coefficient raised to that many frames is 1/e, at any rate.
TEST (CharacterEngineSetup, EnvelopeTimesAreTheSameInSecondsAtEveryRate)
{
    for (const auto rate : { 48000.0, 192000.0 })
    {
        const auto engine = preparedEngine (rate, Dense, someAmounts);

        for (int i = 0; i < numCharacters; ++i)
            for (int j = 0; j < numBands; ++j)
            {
                const auto& tuning = testing::tuningOf (i, j);

                for (const auto& [coef, ms] : { std::pair { engine.attackCoef[i][j], tuning.attackMs },
                                                std::pair { engine.releaseCoef[i][j], tuning.releaseMs } })
                {
                    // Kept as a fraction, not rounded to whole frames, since it is only an
                    // exponent. Worked backwards, the 0.9991323 of Warm's low attack at 48 kHz
                    // reaches 1/e after about 1152 frames, which is 24 ms; at 192 kHz the same
                    // time takes four times the frames and so needs a coefficient nearer 1.
                    const auto frames = static_cast<double> (ms) * rate * 0.001;

                    // The float coefficient's relative error of half an ulp grows frames-fold in the power.
                    EXPECT_NEAR (std::pow (static_cast<double> (coef), frames),
                                 std::exp (-1.0),
                                 std::exp (-1.0) * frames * halfUlpAtOne)
                        << "character " << i << " band " << j << " " << ms << " ms at " << rate << " Hz";
                }
            }
    }
}

// Silent frames through the product's block form, in blocks of any length.
void runBlockFrames (CharacterEngine& engine, int frames)
{
    std::vector<float> silence (static_cast<size_t> (std::max (frames, 1)), 0.0f);
    float* const channels[2] = { silence.data(), silence.data() };
    engine.process (channels, channels, 1, frames);
}

// A character change fades over 30 ms and an Amount change ramps over 20 ms, whole frames at the
// engine's rate (at least one): one frame short of that the change is still under way, and on that
// frame it lands exactly. A prepared engine is at rest: frames move neither weights nor Amounts.
TEST (CharacterEngineSetup, FadesAndRampsTakeTheirTimeAtEveryRate)
{
    struct LengthCase
    {
        double rate;
        int fadeFrames;
        int rampFrames;
    };

    // At 44.1 kHz, 30 ms is 1323 frames and 20 ms is 882. At 20 Hz they would be 0.6 and 0.4 of a
    // frame, so that row exercises the minimum of one frame.
    const LengthCase cases[] = {
        { 44100.0, 1323, 882 },     { 48000.0, 1440, 960 }, { 192000.0, 5760, 3840 },
        { 768000.0, 23040, 15360 }, { 20.0, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz");
        auto engine = preparedEngine (c.rate, Punch, someAmounts);
        runBlockFrames (engine, 3);

        for (int i = 0; i < numCharacters; ++i)
        {
            EXPECT_EQ (weightOf (engine, i), i == Punch ? 1.0f : 0.0f) << "character " << i;
            EXPECT_EQ (engine.characterAmount[i].current, someAmounts[static_cast<size_t> (i)]) << "character " << i;
        }

        engine.setCharacter (Air);
        // With a one-frame fade this runs zero frames, and the two checks below then show that
        // setCharacter alone moves no weight.
        runBlockFrames (engine, c.fadeFrames - 1);
        EXPECT_LT (weightOf (engine, Air), 1.0f);
        EXPECT_GT (weightOf (engine, Punch), 0.0f);
        runBlockFrames (engine, 1);
        EXPECT_EQ (weightOf (engine, Air), 1.0f);
        EXPECT_EQ (weightOf (engine, Punch), 0.0f);

        // Differs from someAmounts in every entry (0.9, 0.9, 0.1, 0.9), so all Amounts have to
        // ramp and the inequality check one frame before the end means something for each.
        const auto target = testing::amountsWith (Air, 0.1f, 0.9f);
        engine.setAmounts (target.data());
        runBlockFrames (engine, c.rampFrames - 1);

        for (int i = 0; i < numCharacters; ++i)
            EXPECT_NE (engine.characterAmount[i].current, target[static_cast<size_t> (i)]) << "character " << i;

        runBlockFrames (engine, 1);

        for (int i = 0; i < numCharacters; ++i)
            EXPECT_EQ (engine.characterAmount[i].current, target[static_cast<size_t> (i)]) << "character " << i;
    }
}

TEST (CharacterEngineSetup, PrepareClampsCharacterAndAmounts)
{
    struct ClampCase
    {
        int32_t character;
        int selected;
    };

    // The integer extremes sit beside the near misses so that the clamp has to hold over the whole
    // int32_t range; Air is in range and must pass through unchanged.
    const ClampCase cases[] = { { -1, Warm }, { INT_MIN, Warm }, { 7, Dense }, { INT_MAX, Dense }, { Air, Air } };
    const Amounts outOfRange { 1.5f, -0.2f, 0.25f, 1.0f };
    const Amounts clamped { 1.0f, 0.0f, 0.25f, 1.0f };

    for (const auto& c : cases)
    {
        const auto engine = preparedEngine (48000.0, c.character, outOfRange);

        for (int i = 0; i < numCharacters; ++i)
        {
            const auto weight = i == c.selected ? 1.0f : 0.0f;
            EXPECT_EQ (engine.characterWeight[i].current, weight) << "character " << c.character << ", entry " << i;
            // Current and target must agree after prepare: a differing target would mean the
            // engine starts with a change still to make.
            EXPECT_EQ (engine.characterWeight[i].target, weight);
            EXPECT_EQ (engine.characterAmount[i].current, clamped[static_cast<size_t> (i)]);
            EXPECT_EQ (engine.characterAmount[i].target, clamped[static_cast<size_t> (i)]);
        }
    }
}

TEST (CharacterEngineSetup, SetCharacterClampsToTheNearestCharacter)
{
    struct ClampCase
    {
        int32_t from;
        int32_t requested;
        int selected;
    };

    // Each row starts from a character other than the one it should end on, so a request that was
    // ignored instead of clamped would fail.
    const ClampCase cases[] = {
        { Warm, 7, Dense }, { Dense, -1, Warm }, { Air, INT_MIN, Warm }, { Punch, INT_MAX, Dense }
    };

    for (const auto& c : cases)
    {
        auto engine = preparedEngine (48000.0, c.from, someAmounts);
        engine.setCharacter (c.requested);

        // Targets are checked because they change at once; the current weights would need a whole
        // fade to get there.
        for (int i = 0; i < numCharacters; ++i)
            EXPECT_EQ (engine.characterWeight[i].target, i == c.selected ? 1.0f : 0.0f)
                << "requested " << c.requested << ", entry " << i;
    }
}

TEST (CharacterEngineSetup, PrepareAgainPutsEveryStateToRest)
{
    auto engine = preparedEngine (48000.0, Warm, someAmounts);
    const float loud[2] { 0.8f, -0.6f };
    float out[2] {};

    for (int n = 0; n < 2000; ++n)
        reference::processLiteralFrame (engine, loud, out, 2);

    engine.setCharacter (Air);
    engine.setAmounts (testing::amountsWith (Air, 0.1f).data());
    reference::processLiteralFrame (engine, loud, out, 2);
    ASSERT_GT (engine.gainReductionDb, 0.0f);

    testing::prepareAt (engine, 96000.0, Dense, someAmounts.data(), cpuKernels());

    for (const auto& split : engine.channels)
    {
        EXPECT_EQ (split.lowState, 0.0f);
        EXPECT_EQ (split.highState, 0.0f);
    }

    for (int i = 0; i < numCharacters; ++i)
    {
        for (int j = 0; j < numBands; ++j)
            EXPECT_EQ (engine.envelope[i][j], 0.0f) << "character " << i << " band " << j;

        EXPECT_EQ (engine.characterWeight[i].remaining, 0);
        EXPECT_EQ (engine.characterAmount[i].remaining, 0);
        EXPECT_EQ (engine.characterWeight[i].current, i == Dense ? 1.0f : 0.0f);
        EXPECT_EQ (engine.characterAmount[i].current, someAmounts[static_cast<size_t> (i)]);
    }

    EXPECT_EQ (engine.gainReductionDb, 0.0f);
}

TEST (CharacterEngineSetup, UnchangedCharacterAndAmountsStartNoRamp)
{
    for (int selected = 0; selected < numCharacters; ++selected)
    {
        auto engine = preparedEngine (48000.0, selected, someAmounts);
        engine.setCharacter (selected);
        engine.setAmounts (someAmounts.data());

        for (int i = 0; i < numCharacters; ++i)
        {
            EXPECT_EQ (engine.characterWeight[i].remaining, 0) << "selected " << selected << ", entry " << i;
            EXPECT_EQ (engine.characterAmount[i].remaining, 0) << "selected " << selected << ", entry " << i;
        }
    }
}

TEST (CharacterEngineSetup, SetAmountsIgnoresTinyChangesAndClamps)
{
    struct AmountCase
    {
        float newAmount;
        float expectedTarget;
        int32_t expectedRemaining;
    };

    // The first two rows are not equal to 0.5f even after float rounding, so they need a real
    // threshold and not just an equality test; the old target stays. A change of 1.0e-6 is already
    // enough for a full ramp of 960 frames, 20 ms at 48 kHz. The last two are clamped first and
    // then ramp to the limit.
    const AmountCase cases[] = {
        { 0.5f + 5.0e-8f, 0.5f, 0 }, { 0.5f - 5.0e-8f, 0.5f, 0 }, { 0.5f + 1.0e-6f, 0.5f + 1.0e-6f, 960 },
        { 1.5f, 1.0f, 960 },         { -0.2f, 0.0f, 960 },
    };

    for (const auto& c : cases)
    {
        auto engine = preparedEngine (48000.0, Warm, someAmounts);
        auto amounts = someAmounts;
        amounts[Warm] = c.newAmount;
        engine.setAmounts (amounts.data());

        EXPECT_EQ (engine.characterAmount[Warm].target, c.expectedTarget) << "new Amount " << c.newAmount;
        EXPECT_EQ (engine.characterAmount[Warm].remaining, c.expectedRemaining) << "new Amount " << c.newAmount;

        // Setting one Amount must not restart the others, although setAmounts receives the whole
        // array.
        for (int i = Punch; i < numCharacters; ++i)
            EXPECT_EQ (engine.characterAmount[i].remaining, 0);
    }
}

TEST (CharacterEngineSetup, CharacterChangeFadesInExactly30Ms)
{
    auto engine = preparedEngine (48000.0, Warm, someAmounts);
    engine.setCharacter (Punch);

    // Runs ten frames beyond the 1440 of the fade to show that the weights stay put once they have
    // landed.
    for (int frame = 1; frame <= 1450; ++frame)
    {
        runSilentFrames (engine, 1);
        const auto warm = weightOf (engine, Warm);
        const auto punch = weightOf (engine, Punch);

        if (frame < 1440)
        {
            ASSERT_GT (warm, 0.0f) << "frame " << frame;
            ASSERT_LT (punch, 1.0f) << "frame " << frame;
            // Equal and opposite steps, each rounding by at most half an ulp per frame.
            ASSERT_NEAR (warm + punch, 1.0f, 2.0 * frame * halfUlpAtOne) << "frame " << frame;
        }
        else
        {
            // Exact equality holds only if the last frame lands on the target itself; a plain sum
            // of 1440 rounded steps could miss it slightly.
            ASSERT_EQ (warm, 0.0f) << "frame " << frame;
            ASSERT_EQ (punch, 1.0f) << "frame " << frame;
        }

        ASSERT_EQ (weightOf (engine, Air), 0.0f);
        ASSERT_EQ (weightOf (engine, Dense), 0.0f);
    }
}

TEST (CharacterEngineSetup, QuickChangesAreNotNormalised)
{
    auto engine = preparedEngine (48000.0, Warm, someAmounts);
    engine.setCharacter (Punch);
    runSilentFrames (engine, 720);
    // At this point Warm and Punch are both at 0.5. Punch turns back towards 0 from there and Air
    // rises from 0, each over a new 1440 frames, while Warm, whose target was already 0, carries
    // on with its remaining 720.
    engine.setCharacter (Air);
    runSilentFrames (engine, 719);

    EXPECT_GT (weightOf (engine, Warm), 0.0f);
    runSilentFrames (engine, 1);

    // 30 ms: Warm's first ramp has ended; Punch and Air are half way through fresh ramps.
    const auto tolerance = 1440.0 * halfUlpAtOne;
    // The weights now add up to 0 + 0.25 + 0.5 = 0.75. A total below 1 is expected when changes
    // overlap, as no weight is rescaled to make up for it.
    EXPECT_EQ (weightOf (engine, Warm), 0.0f);
    EXPECT_NEAR (weightOf (engine, Punch), 0.25, tolerance);
    EXPECT_NEAR (weightOf (engine, Air), 0.5, tolerance);
    EXPECT_EQ (weightOf (engine, Dense), 0.0f);

    // Together with the frame after it, this completes the 1440 frames counted from the second
    // change, not from the first.
    runSilentFrames (engine, 719);
    EXPECT_LT (weightOf (engine, Air), 1.0f);
    EXPECT_GT (weightOf (engine, Punch), 0.0f);
    runSilentFrames (engine, 1);

    EXPECT_EQ (weightOf (engine, Air), 1.0f);
    EXPECT_EQ (weightOf (engine, Punch), 0.0f);
    EXPECT_EQ (weightOf (engine, Warm), 0.0f);
}

TEST (CharacterEngineSetup, AmountRisesInEqualStepsOver20Ms)
{
    auto engine = preparedEngine (48000.0, Warm, testing::amountsWith (Warm, 0.5f));
    engine.setAmounts (testing::amountsWith (Warm, 1.0f).data());

    auto previous = 0.5f;
    // Held in double so that the expected step of about 0.00052 adds no float rounding of its own.
    const auto step = 0.5 / 960.0;

    for (int frame = 1; frame <= 1000; ++frame)
    {
        runSilentFrames (engine, 1);
        const auto amount = engine.characterAmount[Warm].current;

        if (frame < 960)
        {
            ASSERT_LT (amount, 1.0f) << "frame " << frame;
            // Each difference carries the rounding of one addition and of the step itself.
            ASSERT_NEAR (amount - previous, step, 2.0 * halfUlpAtOne) << "frame " << frame;
        }
        else
        {
            ASSERT_EQ (amount, 1.0f) << "frame " << frame;
        }

        // Each step is measured from the engine's own last value, so rounding does not build up
        // over the frames and the tolerance can stay constant.
        previous = amount;
    }
}

} // namespace
} // namespace torvex
