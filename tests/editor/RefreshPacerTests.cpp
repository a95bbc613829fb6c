#include "editor/RefreshPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace torvex::testing
{
namespace
{

constexpr double editorTicksPerSecond = 30.0;

// The times of the ticks a pacer takes from `seconds` of refreshes at `refreshHz`, each refresh
// late by up to `jitterMs` (a fixed pattern, as a busy message thread delays them).
std::vector<double> tickTimes (double refreshHz, double seconds, double jitterMs)
{
    RefreshPacer pacer (editorTicksPerSecond);
    std::vector<double> ticks;
    const auto count = static_cast<int> (refreshHz * seconds);

    for (int i = 0; i < count; ++i)
    {
        const auto now = 1000.0 * i / refreshHz + jitterMs * ((i * 7) % 11) / 10.0;

        if (pacer.tickDue (now))
            ticks.push_back (now);
    }

    return ticks;
}

struct RefreshCase
{
    double refreshHz;
    double expectedTicksPerSecond;
    double shortestGapMs, longestGapMs;
};

// A screen at 60 Hz ticks every second refresh; at JUCE's fallback of 100 Hz the gaps alternate
// between 30 and 40 ms; a screen slower than 30 Hz ticks on every refresh.
const RefreshCase refreshCases[] = {
    { 24.0, 24.0, 40.0, 43.0 },  { 30.0, 30.0, 32.0, 35.0 },  { 60.0, 30.0, 32.0, 35.0 },
    { 100.0, 30.0, 29.0, 41.0 }, { 144.0, 30.0, 27.0, 42.0 }, { 240.0, 30.0, 28.0, 38.0 },
};

TEST (RefreshPacer, TicksThirtyTimesASecondAtEveryRefreshRate)
{
    for (const auto& c : refreshCases)
    {
        SCOPED_TRACE (c.refreshHz);
        const auto ticks = tickTimes (c.refreshHz, 10.0, 1.0);
        EXPECT_NEAR (static_cast<double> (ticks.size()), 10.0 * c.expectedTicksPerSecond, 2.0);

        std::vector<double> gaps;
        for (size_t i = 1; i < ticks.size(); ++i)
            gaps.push_back (ticks[i] - ticks[i - 1]);

        ASSERT_FALSE (gaps.empty());
        EXPECT_GE (*std::min_element (gaps.begin(), gaps.end()), c.shortestGapMs);
        EXPECT_LE (*std::max_element (gaps.begin(), gaps.end()), c.longestGapMs);
    }
}

// The first refresh ticks at once, so a newly shown editor is up to date; after the message thread
// was held up for half a second the next refresh ticks once, and the ones after it keep the rate.
TEST (RefreshPacer, TicksAtOnceAndMakesNoBurstAfterAStall)
{
    RefreshPacer pacer (editorTicksPerSecond);
    EXPECT_TRUE (pacer.tickDue (5000.0));
    EXPECT_FALSE (pacer.tickDue (5010.0));

    EXPECT_TRUE (pacer.tickDue (5500.0));

    std::vector<double> ticksAfterStall;
    for (double now = 5510.0; now < 5600.0; now += 10.0)
        if (pacer.tickDue (now))
            ticksAfterStall.push_back (now);

    EXPECT_EQ (ticksAfterStall, (std::vector<double> { 5530.0, 5570.0 }));
}

} // namespace
} // namespace torvex::testing
