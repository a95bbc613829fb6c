#include "dsp/LinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace torvex
{
namespace
{

// Half a unit in the last place of a float near 1: the largest rounding error of one step.
constexpr double halfUlpAtOne = 1.0 / 16777216.0;

enum class RampAction
{
    none,
    setTarget,
    reset, // to the segment's value
    resetToTarget
};

// One action on the ramp, then `calls` calls of next() whose results move linearly from `first`
// to `last`; `last` is exact when the segment runs to the end of a ramp or holds a value.
struct RampSegment
{
    RampAction action;
    float value;
    int calls;
    float first;
    float last;
    bool lastExact = true;
};

struct RampCase
{
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    int32_t rampSamples; // 0 leaves a default-constructed ramp untouched
    std::vector<RampSegment> segments;
};

const RampCase rampCases[] = {
    { "DefaultReturnsZeroForEver", 0, { { RampAction::none, 0.0f, 10000, 0.0f, 0.0f } } },
    { "RampFromRestEndsExactlyOnLastCall",
      960,
      { { RampAction::setTarget, 1.0f, 960, 1.0f / 960.0f, 1.0f }, { RampAction::none, 0.0f, 100, 1.0f, 1.0f } } },
    { "RetargetWithinTenthOfMicroIsIgnored",
      960,
      { { RampAction::setTarget, 0.5f, 1, 0.5f / 960.0f, 0.5f / 960.0f },
        { RampAction::setTarget, 0.5f + 5.0e-8f, 959, 1.0f / 960.0f, 0.5f },
        { RampAction::none, 0.0f, 10, 0.5f, 0.5f } } },
    { "MidRampRetargetRestartsFromCurrent",
      4,
      { { RampAction::setTarget, 1.0f, 2, 0.25f, 0.5f },
        { RampAction::setTarget, 0.0f, 4, 0.375f, 0.0f },
        { RampAction::none, 0.0f, 3, 0.0f, 0.0f } } },
    { "SingleSampleRampTakesEffectOnNextCall",
      1,
      { { RampAction::setTarget, 0.7f, 1, 0.7f, 0.7f },
        { RampAction::setTarget, -0.3f, 1, -0.3f, -0.3f },
        { RampAction::none, 0.0f, 5, -0.3f, -0.3f } } },
    { "ResetToAValueMidRampStopsThereAtOnce",
      100,
      { { RampAction::setTarget, 1.0f, 10, 0.01f, 0.1f, false },
        { RampAction::reset, 0.3f, 5, 0.3f, 0.3f },
        { RampAction::setTarget, 0.3f, 5, 0.3f, 0.3f } } },
    { "ResetMidRampLandsOnTheTargetAtOnce",
      100,
      { { RampAction::setTarget, 1.0f, 10, 0.01f, 0.1f, false },
        { RampAction::resetToTarget, 0.0f, 5, 1.0f, 1.0f },
        { RampAction::setTarget, 1.0f, 5, 1.0f, 1.0f } } },
};

void PrintTo (const RampCase& rampCase, std::ostream* os)
{
    *os << rampCase.name;
}

class LinearRampCases : public ::testing::TestWithParam<RampCase>
{
};

TEST_P (LinearRampCases, NextFollowsTheScript)
{
    const auto& rampCase = GetParam();
    LinearRamp ramp;

    if (rampCase.rampSamples > 0)
    {
        ramp.rampSamples = rampCase.rampSamples;
        ramp.reset (0.0f);
    }

    int callsSinceExact = 0;

    for (size_t s = 0; s < rampCase.segments.size(); ++s)
    {
        const auto& segment = rampCase.segments[s];

        if (segment.action == RampAction::setTarget)
            ramp.setTarget (segment.value);
        else if (segment.action == RampAction::reset)
            ramp.reset (segment.value);
        else if (segment.action == RampAction::resetToTarget)
            ramp.reset();

        for (int k = 0; k < segment.calls; ++k)
        {
            const auto value = ramp.next();
            ++callsSinceExact;

            if ((k == segment.calls - 1 && segment.lastExact) || segment.first == segment.last)
            {
                ASSERT_EQ (value, segment.last) << "segment " << s << ", call " << k + 1;
                callsSinceExact = 0;
                continue;
            }

            // Each step adds at most half an ulp of a value no larger than 1.
            const auto fraction = static_cast<double> (k) / static_cast<double> (segment.calls - 1);
            const auto expected = segment.first + (segment.last - segment.first) * fraction;
            ASSERT_NEAR (value, expected, callsSinceExact * halfUlpAtOne) << "segment " << s << ", call " << k + 1;
        }
    }

    EXPECT_EQ (ramp.remaining, 0);
}

INSTANTIATE_TEST_SUITE_P (Table,
                          LinearRampCases,
                          ::testing::ValuesIn (rampCases),
                          [] (const ::testing::TestParamInfo<RampCase>& param)
                          { return std::string (param.param.name); });

TEST (LinearRamp, SamplesForTruncatesAndKeepsAtLeastOne)
{
    struct LengthCase
    {
        double rate;
        double seconds;
        int32_t expected;
    };

    // 1000 Hz for 0.0299 s is 29.9 samples and gives 29. At 20 Hz, 0.03 s and 0.02 s are 0.6 and
    // 0.4 samples; both truncate to 0 and are raised to 1.
    const LengthCase cases[] = {
        { 48000.0, 0.02, 960 },    { 44100.0, 0.03, 1323 }, { 768000.0, 0.03, 23040 },
        { 768000.0, 0.04, 30720 }, { 44100.9, 0.02, 882 },  { 1000.0, 0.0299, 29 },
        { 20.0, 0.03, 1 },         { 20.0, 0.02, 1 },       { 1.0, 0.001, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinearRamp::samplesFor (c.rate, c.seconds), c.expected) << c.rate << " Hz x " << c.seconds << " s";
}

// The run form must be indistinguishable from calling next() once per sample: same values, and the
// ramp left in the same state, whether a run stops before, exactly at or past the ramp's end.
TEST (LinearRamp, FillNextMatchesCallsOfNext)
{
    struct RunCase
    {
        const char* name;
        int32_t rampSamples;
        float target;
        int callsBefore;
        int runLength;
    };

    const RunCase cases[] = {
        { "at rest", 4, 0.0f, 0, 5 },
        { "run inside the ramp", 960, 1.0f, 0, 100 },
        { "run ends on the last step", 960, 1.0f, 860, 100 },
        { "run crosses the end", 7, -0.3f, 2, 16 },
        { "empty run", 5, 1.0f, 1, 0 },
        { "one-sample ramp", 1, 0.8f, 0, 3 },
    };

    for (const auto& c : cases)
    {
        LinearRamp stepped;
        stepped.rampSamples = c.rampSamples;
        stepped.reset (0.25f);
        stepped.setTarget (c.target);

        for (int n = 0; n < c.callsBefore; ++n)
            stepped.next();

        auto filled = stepped;
        std::vector<float> values (static_cast<size_t> (c.runLength) + 1, -99.0f);
        filled.process (values.data(), c.runLength);

        for (int n = 0; n < c.runLength; ++n)
            ASSERT_EQ (values[static_cast<size_t> (n)], stepped.next()) << c.name << ", sample " << n;

        EXPECT_EQ (values.back(), -99.0f) << c.name << ": wrote past the run";
        EXPECT_EQ (filled.current, stepped.current) << c.name;
        EXPECT_EQ (filled.remaining, stepped.remaining) << c.name;
        EXPECT_EQ (filled.next(), stepped.next()) << c.name;
    }
}

// Two ramps filled together are the two ramps filled one after the other, value for value, whichever
// ends first, at rest or not.
TEST (LinearRamp, FillNextPairMatchesTwoFills)
{
    struct PairCase
    {
        const char* name;
        int32_t firstSamples, secondSamples;
        int firstCallsBefore, secondCallsBefore;
        int runLength;
    };

    const PairCase cases[] = {
        { "both inside their ramps", 960, 960, 0, 0, 128 },
        { "first ends inside the run", 40, 960, 10, 0, 64 },
        { "second ends on the run's last value", 960, 100, 0, 36, 64 },
        { "both end in the run", 20, 30, 0, 5, 64 },
        { "one at rest", 960, 4, 0, 10, 64 },
        { "empty run", 960, 960, 3, 3, 0 },
    };

    for (const auto& c : cases)
    {
        LinearRamp first, second;
        first.rampSamples = c.firstSamples;
        second.rampSamples = c.secondSamples;
        first.reset (1.0f);
        second.reset (0.1f);
        first.setTarget (0.0f);
        second.setTarget (0.9f);

        for (int n = 0; n < c.firstCallsBefore; ++n)
            first.next();
        for (int n = 0; n < c.secondCallsBefore; ++n)
            second.next();

        auto firstAlone = first, secondAlone = second;
        const auto length = static_cast<size_t> (c.runLength);
        std::vector<float> firstValues (length + 1, -99.0f), secondValues (length + 1, -99.0f);
        std::vector<float> firstExpected (length + 1, -99.0f), secondExpected (length + 1, -99.0f);
        LinearRamp::processPair (first, firstValues.data(), second, secondValues.data(), c.runLength);
        firstAlone.process (firstExpected.data(), c.runLength);
        secondAlone.process (secondExpected.data(), c.runLength);

        EXPECT_EQ (firstValues, firstExpected) << c.name;
        EXPECT_EQ (secondValues, secondExpected) << c.name;

        for (const auto* ramps : { &first, &second })
        {
            const auto& alone = ramps == &first ? firstAlone : secondAlone;
            EXPECT_EQ (ramps->current, alone.current) << c.name;
            EXPECT_EQ (ramps->remaining, alone.remaining) << c.name;
        }
    }
}

} // namespace
} // namespace torvex
