/*
 * Checks the meters' arithmetic without opening an editor: a linear level goes in, and a bar fill,
 * a reading and a colour come out. The ballistics tests feed each result of nextReading back in as
 * the next tick's reading, so their steps depend on order. The text tests pin the wording and the
 * single decimal.
 */
#include "editor/MeterDisplay.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torvex::testing
{
namespace
{

struct LevelCase
{
    // Linear peak, not decibels: 1.0 reads as 0.0 dB.
    float level;
    float fill;
    const char* value;
    juce::uint32 barArgb;
};

class MeterLevels : public ::testing::TestWithParam<LevelCase>
{
};

// Fills are compared to 1e-5: single-precision log10 of the level, then a division by 48.
TEST_P (MeterLevels, FillValueTextAndColour)
{
    const auto& c = GetParam();
    EXPECT_NEAR (MeterDisplay::barFill (c.level), c.fill, 1.0e-5f) << c.level;
    EXPECT_EQ (MeterDisplay::valueText (c.level), juce::String (c.value)) << c.level;
    EXPECT_EQ (MeterDisplay::barColour (c.level, Palette::accent).getARGB(), c.barArgb) << c.level;
}

// The rows sit on the edges of the scale. 1.5 is +3.5 dB, so the fill stops at 1 and the colour
// changes. 0.0039 is -48.2 dB, below the bar's 48 dB range, yet still has a number. 0.00001 is the
// last level with one; 0.0000099 already reads -inf.
INSTANTIATE_TEST_SUITE_P (
    Levels,
    MeterLevels,
    ::testing::Values (LevelCase { 1.0f, 1.0f, "0.0", 0xffd8bd81 },
                       LevelCase { 1.5f, 1.0f, "3.5", 0xffeb806c },
                       LevelCase { 0.5f, (48.0f + 20.0f * std::log10 (0.5f)) / 48.0f, "-6.0", 0xffd8bd81 },
                       LevelCase { 0.00001f, 0.0f, "-100.0", 0xffd8bd81 },
                       LevelCase { 0.0000099f, 0.0f, "-inf", 0xffd8bd81 },
                       LevelCase { 0.0039f, 0.0f, "-48.2", 0xffd8bd81 },
                       LevelCase { 0.0f, 0.0f, "-inf", 0xffd8bd81 }));

// From a full-scale peak and silence, counting the ticks after the one that took the peak up.
TEST (MeterBallistics, LevelFallsAboutOneAndAHalfDbPerTick)
{
    auto level = MeterDisplay::nextReading (0.0f, MeterDisplay::levelDecayPerTick, 1.0f);
    EXPECT_EQ (level, 1.0f);

    // 0 means not reached yet; ticks count from 1, so it cannot be mistaken for a result.
    int ticksToEmptyBar = 0;
    int ticksToMinusInfinity = 0;

    for (int tick = 1; tick <= 100; ++tick)
    {
        const auto previousDb = MeterDisplay::levelToDb (level);
        level = MeterDisplay::nextReading (level, MeterDisplay::levelDecayPerTick, 0.0f);
        // Holds for all 100 ticks, down to about -151 dB, so levelToDb must not stop at the -100
        // dB where the text turns to -inf.
        EXPECT_NEAR (previousDb - MeterDisplay::levelToDb (level), 1.5144f, 1.0e-3f) << "20 log10 (1 / 0.84)";

        if (ticksToEmptyBar == 0 && MeterDisplay::barFill (level) == 0.0f)
            ticksToEmptyBar = tick;

        if (ticksToMinusInfinity == 0 && MeterDisplay::valueText (level) == "-inf")
            ticksToMinusInfinity = tick;
    }

    // 32 ticks fall 48.5 dB, the first past 48; 67 fall 101.5 dB, the first past 100.
    EXPECT_EQ (ticksToEmptyBar, 32);
    EXPECT_EQ (ticksToMinusInfinity, 67);
}

TEST (MeterBallistics, GainReductionShrinksTwelvePercentPerTickAndNewPeaksShowAtOnce)
{
    auto reading = MeterDisplay::nextReading (0.0f, MeterDisplay::gainReductionDecayPerTick, 6.0f);
    EXPECT_EQ (MeterDisplay::gainReductionText (reading), "GR 6.0 dB");

    reading = MeterDisplay::nextReading (reading, MeterDisplay::gainReductionDecayPerTick, 0.0f);
    EXPECT_FLOAT_EQ (reading, 5.28f);
    EXPECT_EQ (MeterDisplay::gainReductionText (reading), "GR 5.3 dB");

    reading = MeterDisplay::nextReading (reading, MeterDisplay::gainReductionDecayPerTick, 5.0f);
    EXPECT_FLOAT_EQ (reading, 5.0f) << "a peak below the decayed reading (4.65) takes over";
    reading = MeterDisplay::nextReading (reading, MeterDisplay::gainReductionDecayPerTick, 1.0f);
    // 5.0 x 0.88 = 4.4 stays above the new peak of 1.0, so the peak is ignored.
    EXPECT_FLOAT_EQ (reading, 4.4f);
}

TEST (MeterTexts, LatencyAndGainReduction)
{
    EXPECT_EQ (MeterDisplay::latencyText (0), "Latency: 0 samples");
    EXPECT_EQ (MeterDisplay::latencyText (67), "Latency: 67 samples");
    EXPECT_EQ (MeterDisplay::gainReductionText (0.0f), "GR 0.0 dB");
    EXPECT_EQ (MeterDisplay::gainReductionText (12.34f), "GR 12.3 dB");
}

} // namespace
} // namespace torvex::testing
