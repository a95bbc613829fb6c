// The product's signal path (vectorised engine, polyphase oversamplers) against the literal form
// (frame-by-frame engine, JUCE's oversamplers) that it must reproduce.

#include "ProcessorHarness.h"
#include "reference/LiteralPath.h"
#include "support/CountingKernels.h"

#include <string>
#include <vector>

namespace torvex::testing
{
namespace
{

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

// A product instance at a session's character, factor and the given Amount, and the literal form
// following its parameters.
struct BothForms
{
    ProcessorHarness fast;
    reference::LiteralSignalPath literal;

    BothForms (const Session& session, float amount, double rate, int blockSize)
    {
        fast.set (ParameterIds::mode, static_cast<float> (session.character));
        fast.set (ParameterIds::oversampling, static_cast<float> (session.factor));
        fast.set (characterAmountIds[static_cast<size_t> (session.character)], amount);
        fast.prepare (rate, blockSize);
        literal.prepare (fast.processor, rate, 2, blockSize);
    }
};

// The whole plug-in in both forms, side by side, through the same parameter changes: the output
// stays within 1e-5 of full scale and the latency is the same at every factor.
TEST (SignalPath, WholePluginMatchesTheLiteralForm)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 80;
    const auto programme = makeProgramme (blockSize * numBlocks, rate);

    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        BothForms forms (session, 80.0f, rate, blockSize);
        auto& fast = forms.fast;
        auto& literal = forms.literal;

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

// Music, 16 s of digital silence, music: the product comes to rest in the silence (the same signal
// path on counting kernels beside it shows blocks left unprocessed), and throughout, its output and
// its meters stay those of the literal form, which processes every block. At rest the meters read
// 0, so what the editor shows falls to its floor.
TEST (SignalPath, RestingThroughSilenceMatchesTheLiteralForm)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int musicBlocks = 94; // 1 s
    constexpr int silentBlocks = 1500; // 16 s
    const auto music = makeProgramme (blockSize * musicBlocks, rate);

    for (const auto& session : sessions)
    {
        if (! session.changes.empty())
            continue;

        SCOPED_TRACE (session.name);
        BothForms forms (session, 100.0f, rate, blockSize);
        auto& fast = forms.fast;
        auto& literal = forms.literal;
        CountingKernels counting (cpuKernels());
        SignalPath<OversamplingPath> beside { counting.kernels() };
        beside.prepare ({ rate, 2, blockSize });
        beside.reset (fast.processor.readSettings (false));

        auto largest = 0.0f;
        auto largestReading = 0.0f;
        int restingBlocks = 0;
        juce::AudioBuffer<float> silence (2, blockSize);

        for (int b = 0; b < 2 * musicBlocks + silentBlocks; ++b)
        {
            const auto silent = b >= musicBlocks && b < musicBlocks + silentBlocks;
            silence.clear();
            auto expected = silent ? silence : slice (music, (b % (musicBlocks + silentBlocks)) * blockSize, blockSize);
            auto besideBlock = expected;
            const auto actual = fast.run (expected, blockSize);
            const auto literalPeaks = literal.process (fast.processor, expected);
            const auto meters = fast.takeMeters();

            {
                juce::ScopedNoDenormals noDenormals;
                counting.takeCalls();
                beside.process (besideBlock.getArrayOfWritePointers(), blockSize, fast.processor.readSettings (false));
                restingBlocks += counting.takeCalls() == 0 ? 1 : 0;
            }

            largest = std::max (largest, maxDifference (expected, 0, actual, 0, blockSize));
            ASSERT_EQ (maxDifference (besideBlock, 0, actual, 0, blockSize), 0.0f) << "block " << b;
            ASSERT_EQ (meters.input, literalPeaks.input) << "block " << b;
            largest = std::max (largest, std::fabs (meters.output - literalPeaks.output));
            largestReading = std::max (largestReading, std::fabs (meters.gainReduction - literalPeaks.gainReductionDb));

            if (silent && b == musicBlocks + silentBlocks - 1)
            {
                EXPECT_EQ (meters.output, 0.0f);
                EXPECT_EQ (meters.gainReduction, 0.0f);
            }
        }

        EXPECT_GT (restingBlocks, 100) << "the product never came to rest";
        EXPECT_LE (largest, 1.0e-5f); // samples and the output meter
        EXPECT_LE (largestReading, 1.0e-3f); // dB on a meter
    }
}

} // namespace
} // namespace torvex::testing
