// The vector kernels on every instruction set the machine can run: their maths against
// double-precision references, and the signal path's kernels (input cleaning, mix, readings)
// against the scalar arithmetic they stand for at every run length through two whole vectors of
// the widest set, so every partial last vector is met. The character stage's kernels are tested
// through the engine (CharacterEngineBlockTests).

#include "dsp/SimdKernels.h"
#include "reference/VectorMaths.h"
#include "support/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace torvex
{
namespace
{

// std::to_string prints six decimals, so an error of 3e-7 would be recorded as zero.
std::string scientific (double value)
{
    std::ostringstream text;
    text << std::scientific << value;
    return text.str();
}

// Errors of the vector maths against double-precision references over the ranges the engine
// feeds them: envelopes from the -240 dB floor to +120 dB, gains from -120 dB to +40 dB, and the
// saturator's whole input range.
using VectorMaths = testing::InstructionSetFixture;

// Each function gets its whole sweep in one call, and the loop after it keeps just the largest
// error. `y` is resized before each reuse, because the kernel writes one result per input.
TEST_P (VectorMaths, TanhExp10AndLog10StayWithinTheirDocumentedErrors)
{
    const auto& kernels = reference::vectorMathsFor (GetParam());

    std::vector<float> x;
    // 12 / 0.000731 is about 16415.9, so no point of this sweep lands on 0, where the relative
    // error would divide by 0.
    for (auto v = -12.0; v <= 12.0; v += 0.000731)
        x.push_back (static_cast<float> (v));
    // An even step puts few points near 0, where a small absolute error can be a large relative
    // one. Steps of 1 percent spread the points evenly over six decades, on both sides of 0.
    for (auto v = 1.0e-6; v < 1.0; v *= 1.01)
    {
        x.push_back (static_cast<float> (v));
        x.push_back (static_cast<float> (-v));
    }

    std::vector<float> y (x.size());
    kernels.tanh (x.data(), y.data(), static_cast<int> (x.size()));
    auto tanhAbsolute = 0.0, tanhRelative = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        // The reference takes the stored float, not `v`, so the rounding of the input is not
        // counted as the kernel's error.
        const auto reference = std::tanh (static_cast<double> (x[i]));
        const auto error = std::fabs (y[i] - reference);
        tanhAbsolute = std::max (tanhAbsolute, error);
        tanhRelative = std::max (tanhRelative, error / std::fabs (reference));
    }

    // The rational approximation: 2.7e-7 with fused multiply-add, 3.3e-7 without (SSE2), relative
    // and absolute. 4e-7 absolute on each of three bands, divided by a drive of at least 1, keeps the
    // saturators well inside the 1e-5 full-scale budget of the whole chain.
    EXPECT_LT (tanhRelative, 4.0e-7);
    EXPECT_LT (tanhAbsolute, 4.0e-7);

    x.clear();
    for (auto v = -6.0; v <= 2.0; v += 0.0001)
        x.push_back (static_cast<float> (v));

    y.resize (x.size());
    kernels.exp10 (x.data(), y.data(), static_cast<int> (x.size()));
    auto exp10Relative = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto reference = std::pow (10.0, static_cast<double> (x[i]));
        // Results run from 1e-6 to 100, so an absolute error would say little about the small
        // ones.
        exp10Relative = std::max (exp10Relative, std::fabs (y[i] - reference) / reference);
    }

    EXPECT_LT (exp10Relative, 3.0e-7); // about 2.5 units in the last place

    x.clear();
    for (auto v = 1.0e-12; v < 1.0e6; v *= 1.0003)
        x.push_back (static_cast<float> (v));

    y.resize (x.size());
    kernels.log10 (x.data(), y.data(), static_cast<int> (x.size()));
    auto log10Absolute = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto reference = std::log10 (static_cast<double> (x[i]));
        // log10 goes to 0 as x goes to 1, where a purely relative error would grow without bound,
        // so the divisor stops at 1. At x = 1e-12 the reference is -12, and an absolute error of
        // 1.2e-6 counts as 1e-7.
        log10Absolute = std::max (log10Absolute, std::fabs (y[i] - reference) / std::max (1.0, std::fabs (reference)));
    }

    // Within 2e-7 of max (1, |log10 x|), about 2 units in the last place: near 0 dB that is 4e-6 dB
    // of level, and at -240 dB 5e-5 dB, far below anything that moves a band gain by 1e-5.
    EXPECT_LT (log10Absolute, 2.0e-7);

    RecordProperty ("tanhAbsolute", scientific (tanhAbsolute));
    RecordProperty ("exp10Relative", scientific (exp10Relative));
    RecordProperty ("log10Absolute", scientific (log10Absolute));
}

using SignalKernels = testing::InstructionSetFixture;

// Three paddings less one: a padding of 16, say, would give 47, two whole blocks and the longest
// partial one of 15.
constexpr int longestRun = 2 * kernelPadding + kernelPadding - 1;
constexpr float guard = 1234.5f; // written past every run: a kernel must leave it alone

// The seed fixes the values, so a failure repeats and each instruction set sees the same input.
// Runs used together need different seeds, or they would be equal up to scale.
std::vector<float> randomRun (int count, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> values (static_cast<size_t> (count));

    for (auto& value : values)
        value = distribution (generator);

    return values;
}

TEST_P (SignalKernels, SanitiseZeroesNonFiniteClampsHugeAndReportsThePeak)
{
    const auto& kernels = this->kernels();
    constexpr float limit = 1.0e6f;
    // With the limit at 1e6, 3e7 becomes 1e6 and -2e6 becomes -1e6. 1e-40 is below the smallest
    // normal float and must come through unchanged, not flushed to 0.
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               3.0e7f,
                               -2.0e6f,
                               -0.75f,
                               1.0e-40f };

    for (int count = 0; count <= longestRun; ++count)
    {
        SCOPED_TRACE ("count " + std::to_string (count));
        auto in = randomRun (count, 0.9f, static_cast<unsigned> (count));

        // Every third sample is special: NaN at 0, infinity at 3, and after seven of them NaN
        // again at 21. A step of 3 also moves them through the lanes of vectors whose width is a
        // power of two.
        for (int i = 0; i < count; i += 3)
            in[static_cast<size_t> (i)] = specials[static_cast<size_t> (i / 3) % std::size (specials)];

        std::vector<float> out (static_cast<size_t> (count) + 1, guard);
        const auto peak = kernels.sanitise (in.data(), out.data(), count, limit);

        // The peak is that of the cleaned output, so 3e7 counts as 1e6, and an empty run reports
        // 0.
        auto expectedPeak = 0.0f;

        for (int i = 0; i < count; ++i)
        {
            const auto x = in[static_cast<size_t> (i)];
            const auto expected = std::isfinite (x) ? std::clamp (x, -limit, limit) : 0.0f;
            ASSERT_EQ (out[static_cast<size_t> (i)], expected) << "sample " << i;
            expectedPeak = std::max (expectedPeak, std::fabs (expected));
        }

        EXPECT_EQ (out.back(), guard);
        EXPECT_EQ (peak, expectedPeak);
    }
}

TEST_P (SignalKernels, MixIsTheDryWetOutputBypassLawSampleForSample)
{
    const auto& kernels = this->kernels();

    for (int count = 0; count <= longestRun; ++count)
    {
        for (int numWet = 0; numWet <= 2; ++numWet)
        {
            SCOPED_TRACE ("count " + std::to_string (count) + ", wet paths " + std::to_string (numWet));
            // Different for each pair of count and number of wet paths, because numWet stays below
            // 3. The offsets keep the runs of one pass apart.
            const auto seed = static_cast<unsigned> (count * 3 + numWet);
            const auto dry = randomRun (count, 0.8f, seed);
            const auto wetA = randomRun (count, 1.5f, seed + 100);
            const auto wetB = randomRun (count, 1.5f, seed + 200);
            auto weightA = randomRun (count, 1.0f, seed + 300);
            auto weightB = randomRun (count, 1.0f, seed + 400);
            auto mix = randomRun (count, 1.0f, seed + 500);
            const auto gain = randomRun (count, 2.0f, seed + 600);
            auto engage = randomRun (count, 1.0f, seed + 700);

            // Weights, mix and engage are folded into 0 to 1; the signals and the gain keep their
            // signs.
            for (auto* run : { &weightA, &weightB, &mix, &engage })
                for (auto& value : *run)
                    value = std::fabs (value);

            MixJob job;
            // Both wet paths are set even when numWet is lower, so a kernel that added one too
            // many would give a different sum.
            job.wet[0] = wetA.data();
            job.wet[1] = wetB.data();
            job.wetWeights[0] = weightA.data();
            job.wetWeights[1] = weightB.data();
            job.numWet = numWet;
            job.dry = dry.data();
            job.mix = mix.data();
            job.gain = gain.data();
            job.engage = engage.data();
            std::vector<float> out (static_cast<size_t> (count) + 1, guard);
            job.out = out.data();
            job.count = count;

            const auto peak = kernels.mix (job);
            auto expectedPeak = 0.0f;

            for (size_t i = 0; i < static_cast<size_t> (count); ++i)
            {
                auto wet = 0.0f;

                if (numWet > 0)
                    wet = wet + weightA[i] * wetA[i];

                if (numWet > 1)
                    wet = wet + weightB[i] * wetB[i];

                const auto mixed = wet * mix[i] + (1.0f - mix[i]) * dry[i];
                // With engage at 0 this is the dry sample exactly. With dry 0.5, mixed 0.5, gain 2
                // and engage 0.5 it is 0.5 + 0.5 * (1 - 0.5) = 0.75. The comparison is exact, so
                // the order of these operations matters: regrouping them can change the last bit.
                const auto y = dry[i] + engage[i] * (gain[i] * mixed - dry[i]);
                ASSERT_EQ (out[i], y) << "sample " << i;
                expectedPeak = std::max (expectedPeak, std::fabs (y));
            }

            EXPECT_EQ (out.back(), guard);
            EXPECT_EQ (peak, expectedPeak);
        }
    }
}

TEST_P (SignalKernels, MixTurnsANonFiniteResultIntoSilence)
{
    // Three ways to a non-finite result: a NaN in the wet path; (1 - 1) * infinity in the dry
    // term, which is NaN; and 3e38 * 10, which is beyond the float range and becomes infinity.
    const std::vector<float> dry { 0.5f, std::numeric_limits<float>::infinity(), 0.25f };
    const std::vector<float> wet { std::numeric_limits<float>::quiet_NaN(), 0.5f, 3.0e38f };
    const std::vector<float> ones (3, 1.0f);
    const std::vector<float> gain { 1.0f, 1.0f, 10.0f };
    std::vector<float> out (3, guard);

    MixJob job;
    job.wet[0] = wet.data();
    job.wetWeights[0] = ones.data();
    job.numWet = 1;
    job.dry = dry.data();
    job.mix = ones.data();
    job.gain = gain.data();
    job.engage = ones.data();
    job.out = out.data();
    job.count = 3;

    // The peak is that of the silenced output: neither a NaN nor an infinity may reach the
    // reading.
    EXPECT_EQ (kernels().mix (job), 0.0f);
    EXPECT_EQ (out, std::vector<float> (3, 0.0f));
}

TEST_P (SignalKernels, ReadingsAreTheLargestWeightedSumAndTheLargestValue)
{
    const auto& kernels = this->kernels();

    for (int count = 0; count <= longestRun; ++count)
    {
        SCOPED_TRACE ("count " + std::to_string (count));
        auto first = randomRun (count, 1.0f, static_cast<unsigned> (count));
        auto second = randomRun (count, 1.0f, static_cast<unsigned> (count) + 50);

        for (auto* run : { &first, &second })
            for (auto& value : *run)
                value = std::fabs (value);

        WeightedPeakJob job;
        job.weights[0] = first.data();
        job.weights[1] = second.data();
        job.values[0] = 6.0f;
        job.values[1] = 2.5f;
        job.numTerms = 2;
        job.count = count;

        // Starting at 0 gives the expected result of an empty run. Weights of 0.5 and 0.4 sum to
        // 0.5 * 6 + 0.4 * 2.5 = 4.
        auto expectedPeak = 0.0f;
        auto expectedLargest = 0.0f;

        for (size_t i = 0; i < static_cast<size_t> (count); ++i)
        {
            expectedPeak = std::max (expectedPeak, 0.0f + first[i] * 6.0f + second[i] * 2.5f);
            expectedLargest = std::max (expectedLargest, first[i]);
        }

        EXPECT_EQ (kernels.weightedPeak (job), expectedPeak);
        EXPECT_EQ (kernels.largest (first.data(), count), expectedLargest);
    }
}

// Both names stand for the same fixture type, but each test suite needs its own instantiation for
// its tests to run.
INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          VectorMaths,
                          ::testing::ValuesIn (testing::everyInstructionSet),
                          testing::instructionSetTestName);
INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          SignalKernels,
                          ::testing::ValuesIn (testing::everyInstructionSet),
                          testing::instructionSetTestName);

} // namespace
} // namespace torvex
