// Each factor's path: its latency, and its half-band filters against JUCE's oversampler, whose
// design and summation order the product reproduces.

#include "dsp/HalfBandDesign.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/OversamplingPath.h"
#include "support/InstructionSets.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <string>
#include <vector>

namespace torvex::testing
{
namespace
{

// Each path's latency comes from the oversampler that runs it, and agrees with JUCE's own
// oversampler at the same factor; the slowest path's fixes what the host sees.
TEST (OversamplingPath, LatencyIsItsOversamplersAndJuces)
{
    struct Case
    {
        size_t choice;
        int latencySamples;
    };

    for (const auto c : { Case { 0, 0 }, Case { 1, 61 }, Case { 2, 65 }, Case { 3, 67 } })
    {
        for (const auto channels : { 1, 2 })
        {
            for (const auto blockSize : { 1, 512 })
            {
                SCOPED_TRACE ("choice " + std::to_string (c.choice));
                OversamplingPath path;
                path.prepare ({ 48000.0, channels, blockSize }, c.choice, cpuKernels());
                EXPECT_EQ (path.getLatencySamples(), c.latencySamples);
                EXPECT_EQ (path.oversampler.getFactor(), oversamplingFactor (c.choice));

                if (c.choice == 0)
                    continue;

                juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels),
                                                          static_cast<size_t> (oversamplingChoices[c.choice].stages),
                                                          juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                          true,
                                                          true);
                reference.initProcessing (static_cast<size_t> (blockSize));
                EXPECT_EQ (reference.getLatencyInSamples(), static_cast<float> (c.latencySamples));
            }
        }
    }
}

// The core's half-band design is JUCE's FilterDesign step for step: the same taps to the bit, at
// every filter of every stage the product runs and beyond.
TEST (OversamplingPath, HalfBandDesignIsJucesToTheBit)
{
    for (const auto transitionWidth : { 0.05f, 0.06f, 0.1f, 0.12f, 0.3f })
    {
        for (auto stopbandDb = -100.0f; stopbandDb <= -40.0f; stopbandDb += 5.0f)
        {
            const auto juces =
                juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
            const std::vector<float> expected (juces->getRawCoefficients(),
                                               juces->getRawCoefficients() + juces->getFilterOrder() + 1);
            EXPECT_EQ (designHalfBandEquiripple (transitionWidth, stopbandDb), expected)
                << transitionWidth << " wide, " << stopbandDb << " dB";
        }
    }
}

using OversamplingPathFilters = InstructionSetFixture;

// The product's filter design is JUCE's own oversampler's, run with JUCE's summation order and
// fractional delay: the up-sampled signal, the up-and-down output and the latency match JUCE's on
// every instruction set, through blocks of changing length and a reset. A JUCE whose oversampler
// designs or delays differently fails here.
TEST_P (OversamplingPathFilters, MatchJucesUpAndDownWithTheSameLatency)
{
    for (size_t stages = 2; stages <= 4; ++stages)
    {
        SCOPED_TRACE ("stages " + std::to_string (stages));
        constexpr int maxBlock = 300;
        juce::dsp::Oversampling<float> reference (
            2, stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        reference.initProcessing (maxBlock);
        HalfBandOversampler fast;
        fast.prepare ({ 48000.0, 2, maxBlock }, designHalfBandStages (static_cast<int> (stages)), kernels());

        EXPECT_EQ (fast.getLatencyInSamples(), reference.getLatencyInSamples());
        EXPECT_EQ (fast.getFactor(), static_cast<int> (reference.getOversamplingFactor()));

        const auto input = makeNoise (2, 4000, 0.9f, 3);
        auto largestUp = 0.0f, largestDown = 0.0f;
        int start = 0;

        for (int b = 0; start < input.getNumSamples(); ++b)
        {
            if (b == 9)
            {
                reference.reset();
                fast.reset();
            }

            const auto length = std::min ((b * 37) % maxBlock + 1, input.getNumSamples() - start);
            auto expected = slice (input, start, length);
            auto actual = slice (input, start, length);
            juce::dsp::AudioBlock<float> block (expected);

            auto up = reference.processSamplesUp (block);
            fast.processUp (actual.getArrayOfReadPointers(), length);

            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    largestUp = std::max (largestUp,
                                          std::fabs (up.getSample (static_cast<int> (ch), static_cast<int> (i)) -
                                                     fast.getOversampled()[ch][i]));

            reference.processSamplesDown (block);
            fast.processDown (actual.getArrayOfWritePointers(), length);
            largestDown = std::max (largestDown, maxDifference (expected, 0, actual, 0, length));
            start += length;
        }

        // Same products summed in the same order: equal but for the rounding a compiler may
        // choose for JUCE's scalar loop, a few units in the last place.
        EXPECT_LE (largestUp, 1.0e-6f);
        EXPECT_LE (largestDown, 1.0e-6f);
        RecordProperty ("downDifference" + std::to_string (stages) + instructionSetName (GetParam()),
                        std::to_string (largestDown * 1.0e9f) + "e-9");
    }
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          OversamplingPathFilters,
                          ::testing::ValuesIn (everyInstructionSet),
                          instructionSetTestName);

} // namespace
} // namespace torvex::testing
