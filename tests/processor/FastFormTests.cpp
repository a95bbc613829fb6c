// The product's signal path (vectorised engine, polyphase oversamplers) against the literal form
// (frame-by-frame engine, JUCE's oversamplers) that it must reproduce.

#include "ProcessorHarness.h"
#include "dsp/HalfBandDesign.h"
#include "dsp/HalfBandOversampler.h"
#include "reference/LiteralPath.h"
#include "support/InstructionSets.h"

#include <string>
#include <vector>

namespace torvex::testing
{
namespace
{

// The core's half-band design is JUCE's FilterDesign step for step: the same taps to the bit, at
// every filter of every stage the product runs and beyond.
TEST (FastForm, HalfBandDesignIsJucesToTheBit)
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

using FastOversampler = InstructionSetFixture;

// The product's filter design is JUCE's own oversampler's, run with JUCE's summation order and
// fractional delay: the up-sampled signal, the up-and-down output and the latency match JUCE's on
// every instruction set, through blocks of changing length and a reset. A JUCE whose oversampler
// designs or delays differently fails here.
TEST_P (FastOversampler, MatchesJuceUpAndDownWithTheSameLatency)
{
    for (size_t stages = 2; stages <= 4; ++stages)
    {
        SCOPED_TRACE ("stages " + std::to_string (stages));
        constexpr int maxBlock = 300;
        juce::dsp::Oversampling<float> reference (
            2, stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        reference.initProcessing (maxBlock);
        HalfBandOversampler fast;
        fast.prepare (designHalfBandStages (static_cast<int> (stages)), 2, maxBlock, kernels());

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
                          FastOversampler,
                          ::testing::ValuesIn (everyInstructionSet),
                          instructionSetTestName);

// A programme that takes every band of every character into and out of compression and
// saturation: loud, moderate and silent stretches of 80 Hz, 1 kHz and 8 kHz tones.
juce::AudioBuffer<float> makeProgramme (int numSamples, double rate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const float levels[] = { 1.8f, 0.05f, 0.0f, 0.9f, 0.003f, 2.5f };
    const auto segment = numSamples / 6 + 1;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / rate;
            const auto twoPi = juce::MathConstants<double>::twoPi;
            const auto tones = 0.6 * std::sin (twoPi * 80.0 * t + ch) + 0.3 * std::sin (twoPi * 1000.0 * t) +
                               0.25 * std::sin (twoPi * 8000.0 * t + 0.5 * ch);
            buffer.setSample (ch, i, levels[i / segment] * static_cast<float> (tones) * (ch == 1 ? 0.7f : 1.0f));
        }
    }

    return buffer;
}

struct Change
{
    int atBlock;
    const char* id;
    float raw;
};

struct Session
{
    const char* name;
    int character;
    int factor;
    std::vector<Change> changes;
};

const Session sessions[] = {
    { "WarmOff", 0, 0, {} },
    { "PunchFourTimes", 1, 1, {} },
    { "AirEightTimes", 2, 2, {} },
    { "DenseSixteenTimes", 3, 3, {} },
    { "AmountRampsAndDryWet",
      0,
      1,
      { { 10, ParameterIds::amount, 0.0f }, { 40, ParameterIds::amount, 100.0f }, { 60, ParameterIds::mix, 35.0f } } },
    { "CharacterFades",
      0,
      2,
      { { 15, ParameterIds::mode, 1.0f }, { 17, ParameterIds::mode, 3.0f }, { 50, ParameterIds::mode, 2.0f } } },
    { "FactorSwitches",
      1,
      0,
      { { 12, ParameterIds::oversampling, 3.0f },
        { 30, ParameterIds::oversampling, 1.0f },
        { 33, ParameterIds::oversampling, 2.0f } } },
    { "OutputAndBypass",
      3,
      1,
      { { 10, ParameterIds::output, -6.0f }, { 30, ParameterIds::bypass, 1.0f }, { 50, ParameterIds::bypass, 0.0f } } },
};

// The whole plug-in in both forms, side by side, through the same parameter changes: the output
// stays within 1e-5 of full scale and the latency is the same at every factor.
TEST (FastForm, WholePluginMatchesTheLiteralForm)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 80;
    const auto programme = makeProgramme (blockSize * numBlocks, rate);

    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        ProcessorHarness fast;
        fast.set (ParameterIds::mode, static_cast<float> (session.character));
        fast.set (ParameterIds::oversampling, static_cast<float> (session.factor));
        fast.set (characterAmountIds[static_cast<size_t> (session.character)], 80.0f);
        fast.prepare (rate, blockSize);
        reference::LiteralSignalPath literal;
        literal.prepare (fast.processor, rate, 2, blockSize);

        EXPECT_EQ (fast.processor.getLatencySamples(), literal.path.getLatencySamples());
        EXPECT_EQ (fast.processor.getLatencySamples(), expectedLatencySamples);

        auto largest = 0.0f;
        auto largestReading = 0.0f;

        for (int b = 0; b < numBlocks; ++b)
        {
            for (const auto& change : session.changes)
                if (change.atBlock == b)
                    fast.set (change.id, change.raw);

            auto expected = slice (programme, b * blockSize, blockSize);
            const auto actual = fast.run (expected, blockSize);
            const auto literalReading = literal.process (fast.processor, expected).gainReductionDb;
            largest = std::max (largest, maxDifference (expected, 0, actual, 0, blockSize));
            largestReading = std::max (largestReading, std::fabs (fast.takeMeters().gainReduction - literalReading));
        }

        EXPECT_LE (largest, 1.0e-5f);
        EXPECT_LE (largestReading, 1.0e-3f); // dB on a meter
        RecordProperty (session.name, std::to_string (largest * 1.0e6f) + "e-6");
    }
}

// The dry delay and the Off path's compensation delay run a run of samples at a time: through host
// blocks shorter than, equal to and longer than the latency, wrapping their rings at every offset,
// the dry signal comes out exactly the latency late and the transparent wet signal with it.
TEST (FastForm, DelayLinesHoldTheLatencyThroughBlocksOfEverySize)
{
    constexpr double rate = 48000.0;
    const int blockSizes[] = {
        1, 7, expectedLatencySamples - 1, expectedLatencySamples, expectedLatencySamples + 1, 300, 512, 100
    };
    const auto input = makeNoise (2, 12000, 0.8f, 3);

    for (const auto mix : { 0.0f, 100.0f })
    {
        SCOPED_TRACE ("Dry/Wet " + std::to_string (mix));
        ProcessorHarness harness;
        harness.setTransparent();
        harness.set (ParameterIds::mix, mix);
        harness.set (ParameterIds::oversampling, 0.0f);
        harness.prepare (rate, 512);

        juce::AudioBuffer<float> output (2, input.getNumSamples());
        int start = 0;

        for (int b = 0; start < input.getNumSamples(); ++b)
        {
            const auto length = std::min (blockSizes[b % 8], input.getNumSamples() - start);
            const auto processed = harness.run (slice (input, start, length), length);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, processed, ch, 0, length);

            start += length;
        }

        const auto compared = input.getNumSamples() - expectedLatencySamples;
        // Mix 0 passes the delayed dry sample untouched; at full wet the wet sample differs from it
        // only by the rounding of the mix arithmetic, far below a misaligned sample of noise.
        const auto tolerance = mix == 0.0f ? 0.0f : 1.0e-6f;
        EXPECT_LE (maxDifference (input, 0, output, expectedLatencySamples, compared), tolerance);
        EXPECT_EQ (output.getMagnitude (0, expectedLatencySamples), 0.0f);
    }
}

} // namespace
} // namespace torvex::testing
