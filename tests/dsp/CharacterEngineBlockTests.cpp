// The engine's block form against the literal frame-by-frame form, on every instruction set the
// machine can run.

#include "dsp/CharacterEngine.h"
#include "dsp/EngineTestSupport.h"
#include "reference/LiteralEngine.h"
#include "support/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace torvex
{
namespace
{

using testing::InstructionSetFixture;

// A stereo test signal that takes every band of every character into and out of compression and
// saturation: tones at 80 Hz, 1 kHz and 8 kHz whose levels step between loud (well above every
// threshold, driving the saturators), moderate (inside the knees) and silence.
std::vector<float> makeProgramme (double rate, int numFrames, int channel)
{
    std::vector<float> signal (static_cast<size_t> (numFrames));
    const double levels[] = { 1.8, 0.06, 0.0, 0.9, 0.004, 2.5 };
    const auto segment = numFrames / 6 + 1;

    for (int n = 0; n < numFrames; ++n)
    {
        const auto t = n / rate;
        const auto level = levels[n / segment];
        const auto twoPi = 6.283185307179586;
        const auto tones = 0.6 * std::sin (twoPi * 80.0 * t + channel) + 0.3 * std::sin (twoPi * 1000.0 * t) +
                           0.25 * std::sin (twoPi * 8000.0 * t + 0.5 * channel);
        signal[static_cast<size_t> (n)] = static_cast<float> (level * tones * (channel == 1 ? 0.7 : 1.0));
    }

    return signal;
}

struct Scenario
{
    const char* name;
    int numChannels;
    int character;
    float amount;
    int switchTo; // a character selected a third of the way in, or -1
    float amountTarget; // every Amount moved to this at two thirds, or -1
};

const Scenario scenarios[] = {
    { "Warm", 2, Warm, 1.0f, -1, -1.0f },
    { "PunchHalf", 2, Punch, 0.5f, -1, -1.0f },
    { "Air", 2, Air, 1.0f, -1, -1.0f },
    { "Dense", 2, Dense, 1.0f, -1, -1.0f },
    { "DenseMono", 1, Dense, 0.7f, -1, -1.0f },
    { "AmountZeroRampingUp", 2, Warm, 0.0f, -1, 1.0f },
    { "AmountRampingToZero", 2, Air, 0.8f, -1, 0.0f },
    { "FadeWarmToDense", 2, Warm, 0.6f, Dense, -1.0f },
    { "FadePunchToAirWithRamp", 2, Punch, 1.0f, Air, 0.3f },
    { "FadeMonoAirToWarm", 1, Air, 0.4f, Warm, 0.9f },
};

using EngineEquivalence = InstructionSetFixture;

// The fast form follows the literal form's state exactly (same recurrences) and its output within
// 1e-5 of full scale, in blocks of awkward sizes, at the 1x and 16x rates.
TEST_P (EngineEquivalence, BlockFormMatchesTheLiteralFrames)
{
    const int blockSizes[] = { 1, 7, 64, 100, 513 };

    for (const auto rate : { 48000.0, 768000.0 })
    {
        for (const auto& scenario : scenarios)
        {
            SCOPED_TRACE (std::string (scenario.name) + " at " + std::to_string (rate));
            const auto numFrames = static_cast<int> (rate * 0.3);
            const std::vector<float> inputs[2] = { makeProgramme (rate, numFrames, 0),
                                                   makeProgramme (rate, numFrames, 1) };

            const float amounts[numCharacters] = { scenario.amount, scenario.amount, scenario.amount, scenario.amount };
            CharacterEngine literal, fast;
            testing::prepareAt (literal, rate, scenario.character, amounts, kernels());
            testing::prepareAt (fast, rate, scenario.character, amounts, kernels());

            auto largestDifference = 0.0f;
            auto largestReductionDifference = 0.0f;
            int start = 0;

            for (int b = 0; start < numFrames; ++b)
            {
                const auto length = std::min (blockSizes[b % 5], numFrames - start);

                for (auto* engine : { &literal, &fast })
                {
                    if (start >= numFrames / 3 && scenario.switchTo >= 0)
                        engine->setCharacter (scenario.switchTo);

                    if (start >= 2 * numFrames / 3 && scenario.amountTarget >= 0.0f)
                    {
                        const float targets[numCharacters] = {
                            scenario.amountTarget, scenario.amountTarget, scenario.amountTarget, scenario.amountTarget
                        };
                        engine->setAmounts (targets);
                    }
                }

                std::vector<float> expected[2], actual[2];
                auto literalReduction = 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                {
                    expected[ch].resize (static_cast<size_t> (length));
                    actual[ch].assign (inputs[ch].begin() + start, inputs[ch].begin() + start + length);
                }

                for (int n = 0; n < length; ++n)
                {
                    const float in[2] = { inputs[0][static_cast<size_t> (start + n)],
                                          inputs[1][static_cast<size_t> (start + n)] };
                    float out[2] = {};
                    reference::processLiteralFrame (literal, in, out, scenario.numChannels);
                    literalReduction = std::max (literalReduction, literal.gainReductionDb);

                    for (int ch = 0; ch < scenario.numChannels; ++ch)
                        expected[ch][static_cast<size_t> (n)] = out[ch];
                }

                // In place, as the signal path runs it on the oversampled buffers.
                float* const channels[2] = { actual[0].data(), actual[1].data() };
                const auto fastReduction = fast.process (channels, channels, scenario.numChannels, length);

                for (int ch = 0; ch < scenario.numChannels; ++ch)
                    for (int n = 0; n < length; ++n)
                        largestDifference = std::max (
                            largestDifference,
                            std::fabs (actual[ch][static_cast<size_t> (n)] - expected[ch][static_cast<size_t> (n)]));

                largestReductionDifference =
                    std::max (largestReductionDifference, std::fabs (fastReduction - literalReduction));
                ASSERT_NEAR (fast.gainReductionDb, literal.gainReductionDb, 1.0e-3f);
                start += length;
            }

            EXPECT_LE (largestDifference, 1.0e-5f);
            // 1e-3 dB: the reading is a level in dB for a meter; the vector log is within 2e-5 dB.
            EXPECT_LE (largestReductionDifference, 1.0e-3f);

            // The recurrences are the literal frame's operations in the same order: same state.
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (fast.channels[ch].lowState, literal.channels[ch].lowState);
                EXPECT_EQ (fast.channels[ch].highState, literal.channels[ch].highState);
            }

            for (int i = 0; i < numCharacters; ++i)
            {
                EXPECT_EQ (fast.characterWeight[i].current, literal.characterWeight[i].current);
                EXPECT_EQ (fast.characterWeight[i].remaining, literal.characterWeight[i].remaining);
                EXPECT_EQ (fast.characterAmount[i].current, literal.characterAmount[i].current);
                EXPECT_EQ (fast.characterAmount[i].remaining, literal.characterAmount[i].remaining);

                for (int j = 0; j < numBands; ++j)
                    EXPECT_EQ (fast.envelope[i][j], literal.envelope[i][j]);
            }

            RecordProperty (std::string (scenario.name) + "@" + std::to_string (static_cast<int> (rate)),
                            std::to_string (largestDifference * 1.0e6f) + "e-6");
        }
    }
}

// Silence into a freshly prepared engine gives exact silence and no reading, as the literal does.
TEST_P (EngineEquivalence, SilenceStaysExactlySilent)
{
    const float amounts[numCharacters] = { 1.0f, 1.0f, 1.0f, 1.0f };

    for (int character = 0; character < numCharacters; ++character)
    {
        CharacterEngine engine;
        testing::prepareAt (engine, 48000.0, character, amounts, kernels());
        std::vector<float> left (300, 0.0f), right (300, 0.0f);
        float* const channels[2] = { left.data(), right.data() };

        EXPECT_EQ (engine.process (channels, channels, 2, 300), 0.0f);

        for (size_t n = 0; n < left.size(); ++n)
        {
            ASSERT_EQ (left[n], 0.0f);
            ASSERT_EQ (right[n], 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          EngineEquivalence,
                          ::testing::ValuesIn (testing::everyInstructionSet),
                          testing::instructionSetTestName);

} // namespace
} // namespace torvex
