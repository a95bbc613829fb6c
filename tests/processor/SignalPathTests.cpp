#include "ProcessorHarness.h"
#include "dsp/DelayLine.h"
#include "dsp/OversamplingPath.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace torvex::testing
{
namespace
{

constexpr double rate = 48000.0;
constexpr int parameterRampSamples = 960; // 20 ms at 48 kHz
constexpr int pathFadeSamples = 1920; // 40 ms at 48 kHz
constexpr const char* factorNames[] = { "Off", "Times4", "Times8", "Times16" };

class EveryFactor : public ::testing::TestWithParam<int>
{
};

INSTANTIATE_TEST_SUITE_P (SignalPath,
                          EveryFactor,
                          ::testing::Range (0, 4),
                          [] (const auto& param) { return std::string (factorNames[param.param]); });

TEST_P (EveryFactor, ImpulseAtMixZeroComesOutUnchangedAtTheLatencyAndNothingElse)
{
    ProcessorHarness harness;
    harness.set (ParameterIds::oversampling, static_cast<float> (GetParam()));
    harness.set (ParameterIds::mix, 0.0f);
    harness.set (ParameterIds::output, 0.0f);
    harness.prepare (rate, 128);

    juce::AudioBuffer<float> input (2, 1024);
    input.clear();
    input.setSample (0, 0, 1.0f);
    input.setSample (1, 0, -0.5f);

    const auto output = harness.run (input, 128);

    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        const auto atLatency = i == expectedLatencySamples;
        ASSERT_EQ (output.getSample (0, i), atLatency ? 1.0f : 0.0f) << "sample " << i;
        ASSERT_EQ (output.getSample (1, i), atLatency ? -0.5f : 0.0f) << "sample " << i;
    }
}

// The wet path carries the same latency as the dry one: through a transparent engine, a tone comes
// out as the input delayed by exactly the reported latency. One sample of misalignment at 1 kHz
// leaves an error of about 0.065 at this amplitude; the bound of 0.01 leaves room only for the
// half-band filters' passband ripple and the fractional-delay allpass (0.0023 measured at 16x).
TEST_P (EveryFactor, WetSignalIsAlignedWithTheDelayedDry)
{
    ProcessorHarness harness;
    harness.setTransparent();
    harness.set (ParameterIds::oversampling, static_cast<float> (GetParam()));
    harness.set (ParameterIds::mix, 100.0f);
    harness.prepare (rate, 256);

    const auto input = makeSine (2, 4096, 0.5f, 1000.0, rate);
    const auto output = harness.run (input, 256);

    const auto settled = 1024;
    const auto errorAt = [&] (int delay) { return maxDifference (output, settled, input, settled - delay, 2048); };
    EXPECT_LT (errorAt (expectedLatencySamples), GetParam() == 0 ? 1.0e-6f : 1.0e-2f);
    EXPECT_GT (errorAt (expectedLatencySamples - 1), 0.05f);
    EXPECT_GT (errorAt (expectedLatencySamples + 1), 0.05f);
}

// Only the unoversampled path is free of filter pre-ringing; the oversampled ones put out tiny
// values (around 1e-24) before the latency, which the alignment test above bounds.
TEST (SignalPath, OffAtFullWetPutsOutNothingBeforeTheLatency)
{
    ProcessorHarness harness;
    harness.set (ParameterIds::oversampling, 0.0f);
    harness.set (ParameterIds::mix, 100.0f);
    harness.set (ParameterIds::amount, 100.0f);
    harness.prepare (rate, 512);

    const auto output = harness.run (makeNoise (2, 512, 0.8f, 11), 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expectedLatencySamples; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;

    EXPECT_GT (output.getMagnitude (expectedLatencySamples, 512 - expectedLatencySamples), 0.05f);
}

// The dry delay and the Off path's compensation delay run a run of samples at a time: through host
// blocks shorter than, equal to and longer than the latency, wrapping their rings at every offset,
// the dry signal comes out exactly the latency late and the transparent wet signal with it.
TEST (SignalPath, DelayLinesHoldTheLatencyThroughBlocksOfEverySize)
{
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

// A host block longer than the prepared size is cut into chunks; the result must not depend on how
// the host happened to cut the stream.
TEST_P (EveryFactor, OversizedBlockEqualsTheSameSamplesInPreparedSizeBlocks)
{
    constexpr int maxBlock = 64;
    ProcessorHarness whole, pieces;

    for (auto* harness : { &whole, &pieces })
    {
        harness->set (ParameterIds::oversampling, static_cast<float> (GetParam()));
        harness->set (ParameterIds::mode, 3.0f);
        harness->set (ParameterIds::amountDense, 80.0f);
        harness->prepare (rate, maxBlock);
    }

    const auto input = makeNoise (2, 2 * maxBlock + 1, 0.7f, 17);
    const auto chunked = whole.run (input, 2 * maxBlock + 1);
    const auto separate = pieces.run (input, maxBlock);

    EXPECT_EQ (maxDifference (chunked, 0, separate, 0, input.getNumSamples()), 0.0f);
    EXPECT_EQ (whole.takeMeters().gainReduction, pieces.takeMeters().gainReduction);
}

// Non-finite samples must reach no filter: a NaN in an engine or oversampler would silence the path
// for good. So the output equals that of an input where they were zeros and 5e6 was 1e6.
TEST_P (EveryFactor, NonFiniteAndHugeInputsAreSanitisedBeforeAnythingSeesThem)
{
    ProcessorHarness dirty, clean;

    for (auto* harness : { &dirty, &clean })
    {
        harness->set (ParameterIds::oversampling, static_cast<float> (GetParam()));
        harness->prepare (rate, 256);
    }

    auto dirtyInput = makeNoise (2, 2048, 0.3f, 23);
    auto cleanInput = dirtyInput;

    struct Poison
    {
        int channel, sample;
        float dirty, clean;
    };

    const Poison poisons[] = {
        { 0, 10, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 1, 20, std::numeric_limits<float>::infinity(), 0.0f },
        { 0, 300, -std::numeric_limits<float>::infinity(), 0.0f },
        { 1, 700, 5.0e6f, 1.0e6f },
        { 0, 900, -5.0e6f, -1.0e6f },
    };

    for (const auto& p : poisons)
    {
        dirtyInput.setSample (p.channel, p.sample, p.dirty);
        cleanInput.setSample (p.channel, p.sample, p.clean);
    }

    const auto dirtyOutput = dirty.run (dirtyInput, 256);
    const auto cleanOutput = clean.run (cleanInput, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < dirtyOutput.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (dirtyOutput.getSample (ch, i))) << "channel " << ch << " sample " << i;

    EXPECT_EQ (maxDifference (dirtyOutput, 0, cleanOutput, 0, 2048), 0.0f);
    EXPECT_EQ (dirty.takeMeters().input, 1.0e6f);
}

enum class BypassRoute
{
    host,
    parameter
};

class BypassRoutes : public ::testing::TestWithParam<BypassRoute>
{
};

INSTANTIATE_TEST_SUITE_P (SignalPath,
                          BypassRoutes,
                          ::testing::Values (BypassRoute::host, BypassRoute::parameter),
                          [] (const auto& param) {
                              return param.param == BypassRoute::host ? std::string ("Host")
                                                                      : std::string ("Parameter");
                          });

// Bypass fades to the latency-aligned input over 20 ms while the engines keep running underneath,
// so leaving it fades back to exactly what an instance that was never bypassed gives.
TEST_P (BypassRoutes, FadesToTheDelayedInputAndBackWhileTheEnginesRunOn)
{
    constexpr int block = 480;
    constexpr int bypassStart = 10 * block;
    constexpr int bypassEnd = 20 * block;
    constexpr int total = 30 * block;

    ProcessorHarness bypassed, reference;

    for (auto* harness : { &bypassed, &reference })
        harness->prepare (rate, block);

    const auto input = makeNoise (2, total, 0.6f, 31);
    const auto expected = reference.run (input, block);
    juce::AudioBuffer<float> output (2, total);

    for (int start = 0; start < total; start += block)
    {
        const auto inBypass = start >= bypassStart && start < bypassEnd;

        if (GetParam() == BypassRoute::parameter)
            bypassed.set (ParameterIds::bypass, inBypass ? 1.0f : 0.0f);

        const auto piece =
            bypassed.run (slice (input, start, block), block, inBypass && GetParam() == BypassRoute::host);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, piece, ch, 0, block);

        if (start == bypassStart + 2 * block)
            bypassed.takeMeters(); // the window below then holds fully bypassed blocks only

        if (start == bypassEnd - block)
        {
            const auto meters = bypassed.takeMeters();
            EXPECT_GT (meters.input, 0.5f);
            EXPECT_GT (meters.output, 0.5f);
            EXPECT_GT (meters.gainReduction, 1.0f) << "the engine's reading stays visible while bypassed";
        }
    }

    EXPECT_EQ (maxDifference (output, 0, expected, 0, bypassStart), 0.0f);

    auto delayedInput = [&input] (int ch, int i)
    { return i >= expectedLatencySamples ? input.getSample (ch, i - expectedLatencySamples) : 0.0f; };

    LinearRamp engage;
    engage.rampSamples = parameterRampSamples;
    engage.reset (1.0f);

    for (int i = bypassStart; i < total; ++i)
    {
        if (i == bypassStart)
            engage.setTarget (0.0f);
        else if (i == bypassEnd)
            engage.setTarget (1.0f);

        const auto e = engage.next();

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto d = delayedInput (ch, i);
            const auto got = output.getSample (ch, i);

            if (e == 0.0f)
                ASSERT_EQ (got, d) << "fully bypassed at sample " << i;
            else if (e == 1.0f)
                ASSERT_EQ (got, expected.getSample (ch, i)) << "fully engaged at sample " << i;
            else
                // Float rounding of the two mixes only: about a few ulps of signals below 2.
                ASSERT_NEAR (got, d + e * (expected.getSample (ch, i) - d), 1.0e-5f) << "fading at sample " << i;
        }
    }
}

// Factor changes: both paths run side by side while the 40 ms crossfade lasts, and a path coming
// alive starts from the levels of the path heard most. The input is loud for the first 12 blocks and
// quiet afterwards, so a path's engine envelopes (releases of 100 to 170 ms) show whether the path
// kept its history or was started anew.
constexpr int fourTimes = 1;
constexpr int sixteenTimes = 3;

// Blocks at 4x, then at 16x, then possibly at 4x again. Before the first switch only the 4x path
// runs; at it the 16x path starts from the 4x path's levels and the output fades from 4x to 16x.
// At a switch back the output fades from 16x to 4x: to the first 4x path itself, still running,
// when the switch comes within that path's fade-out; otherwise to a 4x path started anew from the
// 16x path's levels.
struct FactorSchedule
{
    const char* name;
    std::vector<std::pair<int, int>> blocksAndFactors;
    bool returnsWithinTheFade;
    float fromWeightAtLastSwitch; // of the path fading out, where the last switch finds it
};

void PrintTo (const FactorSchedule& schedule, std::ostream* os)
{
    *os << schedule.name;
}

const FactorSchedule factorSchedules[] = {
    { "RunsBothPathsForFortyMillisecondsThenOnlyTheNewOne", { { 10, fourTimes }, { 16, sixteenTimes } }, false, 1.0f },
    { "SwitchingBackWithinTheFadeContinuesTheOldPath",
      { { 10, fourTimes }, { 2, sixteenTimes }, { 14, fourTimes } },
      true,
      0.5f },
    // 4x fades out over blocks 10 to 13, is idle in blocks 14 and 15, and is selected again at 16,
    // taking the levels of the 16x path, which took the first 4x path's at 10.
    { "PathThatFadedOutStartsAnewWhenSelectedAgain",
      { { 10, fourTimes }, { 6, sixteenTimes }, { 10, fourTimes } },
      false,
      1.0f },
};

class FactorSwitch : public ::testing::TestWithParam<FactorSchedule>
{
protected:
    static constexpr int block = 480; // the 40 ms fade is exactly four blocks
    static constexpr int total = 26 * block;

    juce::AudioBuffer<float> input { 2, total };

    void SetUp() override
    {
        const auto loud = makeNoise (2, 12 * block, 0.9f, 41);
        const auto quiet = makeNoise (2, total - 12 * block, 0.05f, 42);

        for (int ch = 0; ch < 2; ++ch)
        {
            input.copyFrom (ch, 0, loud, ch, 0, loud.getNumSamples());
            input.copyFrom (ch, loud.getNumSamples(), quiet, ch, 0, quiet.getNumSamples());
        }
    }

    static void configure (ProcessorHarness& harness, int factor)
    {
        harness.set (ParameterIds::mode, 3.0f);
        harness.set (ParameterIds::amountDense, 100.0f);
        harness.set (ParameterIds::mix, 100.0f);
        harness.set (ParameterIds::output, 0.0f);
        harness.set (ParameterIds::oversampling, static_cast<float> (factor));
        harness.prepare (rate, block);
    }

    // One path as the plug-in runs it at full wet: its oversampler and engine (Dense at 100 %) and
    // its compensation delay, block by block; the reference the switching plug-in must give.
    struct ReferencePath
    {
        OversamplingPath path;
        DelayLine compensation;
        juce::AudioBuffer<float> output { 2, total };

        explicit ReferencePath (int factor)
        {
            const float amounts[numCharacters] = { 0.5f, 0.5f, 0.5f, 1.0f };
            const ProcessSpec spec { rate, 2, block };
            path.prepare (spec, static_cast<size_t> (factor), cpuKernels());
            path.follow (Dense, amounts);
            path.reset();
            compensation.prepare (spec, expectedLatencySamples - path.getLatencySamples());
            output.clear();
        }

        // Runs the input's samples [from, to), whole blocks, into the same place of output.
        void run (const juce::AudioBuffer<float>& in, int from, int to)
        {
            juce::ScopedNoDenormals noDenormals;

            for (int start = from; start < to; start += block)
            {
                const float* blockIn[2] = { in.getReadPointer (0, start), in.getReadPointer (1, start) };
                float* blockOut[2] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
                path.process (blockIn, blockOut, block);

                for (int ch = 0; ch < 2; ++ch)
                    compensation.process (ch, blockOut[ch], blockOut[ch], block);

                compensation.advance (block);
            }
        }
    };

    // Runs the input with the factor given for each block.
    juce::AudioBuffer<float> switching (const std::vector<int>& factorPerBlock) const
    {
        ProcessorHarness harness;
        configure (harness, factorPerBlock.front());
        juce::AudioBuffer<float> output (2, total);

        for (int b = 0; b < total / block; ++b)
        {
            harness.set (ParameterIds::oversampling, static_cast<float> (factorPerBlock[static_cast<size_t> (b)]));
            const auto piece = harness.run (slice (input, b * block, block), block);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, b * block, piece, ch, 0, block);
        }

        return output;
    }

    static std::vector<int> schedule (const std::vector<std::pair<int, int>>& blocksAndFactors)
    {
        std::vector<int> result;

        for (const auto& [blocks, factor] : blocksAndFactors)
            result.insert (result.end(), static_cast<size_t> (blocks), factor);

        return result;
    }

    // The weighted sum the crossfade must give, with each path's weight ramped as the processor does.
    static void expectCrossfade (const juce::AudioBuffer<float>& output,
                                 const juce::AudioBuffer<float>& from,
                                 const juce::AudioBuffer<float>& to,
                                 int startSample,
                                 float fromWeightAtStart)
    {
        LinearRamp fromWeight, toWeight;
        fromWeight.rampSamples = toWeight.rampSamples = pathFadeSamples;
        fromWeight.reset (fromWeightAtStart);
        toWeight.reset (1.0f - fromWeightAtStart);
        fromWeight.setTarget (0.0f);
        toWeight.setTarget (1.0f);

        for (int i = startSample; i < startSample + pathFadeSamples; ++i)
        {
            const auto p = fromWeight.next();
            const auto q = toWeight.next();

            for (int ch = 0; ch < 2; ++ch)
                // Rounding of the wet sum and of the dry/wet formula on signals below 2.
                ASSERT_NEAR (output.getSample (ch, i), p * from.getSample (ch, i) + q * to.getSample (ch, i), 1.0e-5f)
                    << "sample " << i;
        }
    }
};

TEST_P (FactorSwitch, OutputIsTheCrossfadeOfTheReferencePaths)
{
    const auto& c = GetParam();
    const auto firstSwitch = c.blocksAndFactors[0].first * block;
    const auto lastSwitch = total - c.blocksAndFactors.back().first * block;
    const auto output = switching (schedule (c.blocksAndFactors));

    ReferencePath four (fourTimes), sixteen (sixteenTimes), restartedFour (fourTimes);
    four.run (input, 0, firstSwitch);
    sixteen.path.engine.takeLevelsFrom (four.path.engine);
    four.run (input, firstSwitch, total);
    sixteen.run (input, firstSwitch, lastSwitch);
    restartedFour.path.engine.takeLevelsFrom (sixteen.path.engine);
    sixteen.run (input, lastSwitch, total);
    restartedFour.run (input, lastSwitch, total);

    EXPECT_LT (maxDifference (output, 0, four.output, 0, firstSwitch), 1.0e-6f);

    const auto& from = c.blocksAndFactors.size() == 2 ? four.output : sixteen.output;
    const auto& to = c.blocksAndFactors.size() == 2 ? sixteen.output
                     : c.returnsWithinTheFade       ? four.output
                                                    : restartedFour.output;
    expectCrossfade (output, from, to, lastSwitch, c.fromWeightAtLastSwitch);

    const auto afterFade = lastSwitch + pathFadeSamples;
    const auto length = total - afterFade;
    EXPECT_LT (maxDifference (output, afterFade, to, afterFade, length), 1.0e-6f);

    if (c.returnsWithinTheFade)
    {
        EXPECT_GT (maxDifference (restartedFour.output, afterFade, four.output, afterFade, length), 1.0e-4f)
            << "the input must make a restarted path distinguishable";
    }
}

INSTANTIATE_TEST_SUITE_P (SignalPath,
                          FactorSwitch,
                          ::testing::ValuesIn (factorSchedules),
                          [] (const auto& param) { return std::string (param.param.name); });

// A change of factor during playback, as a user hears it: in the 100 ms after the change no 5 ms
// window of the output leaves the range between the steady old path's and the steady new path's
// levels in that window by more than 0.75 dB. Every character at full Amount, full wet, on a loud
// 90 Hz sine and on loud noise, for factor changes up and down.
struct LevelCase
{
    int character;
    int noise; // 0 a sine, 1 noise (ints only: GoogleTest prints a case's bytes, padding included)
    int from;
    int to;
};

std::string levelCaseName (const ::testing::TestParamInfo<LevelCase>& info)
{
    const char* characters[] = { "Warm", "Punch", "Air", "Dense" };
    return std::string (characters[info.param.character]) + (info.param.noise == 1 ? "Noise" : "Sine") +
           factorNames[info.param.from] + "To" + factorNames[info.param.to];
}

std::vector<LevelCase> levelCases()
{
    std::vector<LevelCase> cases;

    for (int character = 0; character < numCharacters; ++character)
        for (const auto noise : { 0, 1 })
            for (const auto& [from, to] : { std::pair { 1, 3 }, { 3, 1 }, { 0, 2 }, { 2, 0 } })
                cases.push_back ({ character, noise, from, to });

    return cases;
}

class FactorChangeLevel : public ::testing::TestWithParam<LevelCase>
{
protected:
    static constexpr int block = 256;
    static constexpr int changeBlock = 60; // 320 ms of steady signal first
    static constexpr int windowSamples = 240; // 5 ms
    static constexpr int watchedSamples = 4800; // 100 ms

    // The output with the factor `from` for the first changeBlock blocks and `to` after, or one
    // factor throughout when both are the same.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int from, int to) const
    {
        ProcessorHarness harness;
        const auto character = GetParam().character;
        harness.set (ParameterIds::mode, static_cast<float> (character));
        harness.set (characterAmountIds[static_cast<size_t> (character)], 100.0f);
        harness.set (ParameterIds::mix, 100.0f);
        harness.set (ParameterIds::oversampling, static_cast<float> (from));
        harness.prepare (rate, block);
        juce::AudioBuffer<float> output (2, input.getNumSamples());

        for (int start = 0, b = 0; start < input.getNumSamples(); start += block, ++b)
        {
            if (b == changeBlock)
                harness.set (ParameterIds::oversampling, static_cast<float> (to));

            const auto piece = harness.run (slice (input, start, block), block);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, piece, ch, 0, block);
        }

        return output;
    }

    static float windowLevelDb (const juce::AudioBuffer<float>& buffer, int start)
    {
        auto sum = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + windowSamples; ++i)
                sum += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);

        return static_cast<float> (10.0 * std::log10 (sum / (2 * windowSamples) + 1.0e-30));
    }
};

TEST_P (FactorChangeLevel, StaysBetweenTheSteadyLevelsOfBothFactors)
{
    const auto& c = GetParam();
    const auto length = (changeBlock + 24) * block;
    const auto input = c.noise == 1 ? makeNoise (2, length, 0.9f, 17) : makeSine (2, length, 0.708f, 90.0, rate);

    const auto changing = render (input, c.from, c.to);
    const auto steadyOld = render (input, c.from, c.from);
    const auto steadyNew = render (input, c.to, c.to);

    auto largestExcessDb = 0.0f;

    for (int start = changeBlock * block; start + windowSamples <= changeBlock * block + watchedSamples;
         start += windowSamples / 2)
    {
        const auto level = windowLevelDb (changing, start);
        const auto oldLevel = windowLevelDb (steadyOld, start);
        const auto newLevel = windowLevelDb (steadyNew, start);
        const auto excess = std::max (level - std::max (oldLevel, newLevel), std::min (oldLevel, newLevel) - level);
        largestExcessDb = std::max (largestExcessDb, excess);
    }

    EXPECT_LE (largestExcessDb, 0.75f);
    RecordProperty ("largestExcessDb", std::to_string (largestExcessDb));
}

INSTANTIATE_TEST_SUITE_P (SignalPath, FactorChangeLevel, ::testing::ValuesIn (levelCases()), levelCaseName);

TEST (SignalPath, MonoLayoutProcessesChannelZeroAndClearsTheRest)
{
    ProcessorHarness mono, stereo;
    ASSERT_TRUE (
        mono.processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));

    for (auto* harness : { &mono, &stereo })
    {
        harness->set (ParameterIds::amount, 90.0f);
        harness->prepare (rate, 256);
    }

    // The engine's detector is linked, so a stereo pair of identical channels is processed exactly
    // like the mono channel.
    auto input = makeNoise (2, 2048, 0.7f, 53);
    input.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

    const auto monoOutput = mono.run (input, 256);
    const auto stereoOutput = stereo.run (input, 256);

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        ASSERT_EQ (monoOutput.getSample (0, i), stereoOutput.getSample (0, i)) << "sample " << i;
        ASSERT_EQ (monoOutput.getSample (1, i), 0.0f) << "sample " << i;
    }
}

TEST (SignalPath, ZeroLengthBlockChangesNothing)
{
    ProcessorHarness withEmpty, without;

    for (auto* harness : { &withEmpty, &without })
        harness->prepare (rate, 128);

    const auto input = makeNoise (2, 256, 0.5f, 61);
    withEmpty.run (slice (input, 0, 128), 128);
    without.run (slice (input, 0, 128), 128);

    juce::AudioBuffer<float> empty (2, 0);
    withEmpty.processor.processBlock (empty, withEmpty.midi);
    withEmpty.processor.processBlockBypassed (empty, withEmpty.midi);

    const auto a = withEmpty.takeMeters();
    const auto b = without.takeMeters();
    EXPECT_EQ (a.input, b.input);
    EXPECT_EQ (a.output, b.output);
    EXPECT_EQ (a.gainReduction, b.gainReduction);

    const auto next = slice (input, 128, 128);
    EXPECT_EQ (maxDifference (withEmpty.run (next, 128), 0, without.run (next, 128), 0, 128), 0.0f);
}

TEST (SignalPath, UnpreparedBlockPassesThroughUntouched)
{
    ProcessorHarness harness;
    const auto input = makeNoise (2, 300, 0.9f, 67);

    EXPECT_EQ (maxDifference (harness.run (input, 300), 0, input, 0, 300), 0.0f);
    EXPECT_EQ (maxDifference (harness.run (input, 300, true), 0, input, 0, 300), 0.0f);
    harness.processor.reset();

    const auto meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.0f);
    EXPECT_EQ (meters.output, 0.0f);
}

// A processor whose buses can be set to anything, as a host that skips the layout check would.
class AnyLayoutProcessor : public TorvexProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

// The paths and buffers are sized for the channel count of the last prepare; a block that arrives
// with another count must neither read nor write past them. It is cleared and leaves the meters.
TEST (SignalPath, BlockWithAnotherChannelCountThanPreparedIsSilenced)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set prepared, current;
    };

    const Case cases[] = {
        { "prepared stereo, now mono", Set::stereo(), Set::mono() },
        { "prepared mono, now stereo", Set::mono(), Set::stereo() },
        { "prepared without input, now stereo", Set::disabled(), Set::stereo() },
        { "prepared without input, now mono", Set::disabled(), Set::mono() },
        { "prepared stereo, now without input", Set::stereo(), Set::disabled() },
    };

    for (const auto& c : cases)
    {
        AnyLayoutProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout ({ { c.prepared }, { Set::stereo() } })) << c.name;
        processor.prepareToPlay (rate, 64);
        ASSERT_TRUE (processor.setBusesLayout ({ { c.current }, { Set::stereo() } })) << c.name;

        // Longer than the prepared size, so every chunk would run past the prepared buffers.
        auto buffer = makeNoise (2, 200, 0.5f, 71);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        processor.processBlockBypassed (buffer, midi);

        EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f) << c.name;
        EXPECT_EQ (processor.inputMeter.load(), 0.0f) << c.name;
        EXPECT_EQ (processor.outputMeter.load(), 0.0f) << c.name;
        EXPECT_EQ (processor.gainReductionMeter.load(), 0.0f) << c.name;
    }
}

TEST (SignalPath, BufferWithFewerChannelsThanTheLayoutIsSilenced)
{
    ProcessorHarness harness;
    harness.prepare (rate, 64);

    auto buffer = makeNoise (1, 64, 0.5f, 73);
    harness.processor.processBlock (buffer, harness.midi);

    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (harness.takeMeters().input, 0.0f);
}

// Host rates from 22.05 to 192 kHz, block sizes including 1, odd sizes and blocks longer than
// prepared, with every parameter moved at random between blocks: nothing but normal finite
// numbers or zeros may come out, even from subnormal or silent input.
TEST (SignalPath, RandomisedSweepGivesOnlyNormalFiniteOutput)
{
    struct Case
    {
        double rate;
        int preparedBlock;
    };

    const Case cases[] = { { 22050.0, 1 },  { 44100.0, 37 },   { 48000.0, 512 }, { 88200.0, 129 },
                           { 96000.0, 64 }, { 176400.0, 333 }, { 192000.0, 1 } };
    const char* ids[] = { ParameterIds::amount,      ParameterIds::mode,        ParameterIds::output,
                          ParameterIds::bypass,      ParameterIds::amountPunch, ParameterIds::amountAir,
                          ParameterIds::amountDense, ParameterIds::mix,         ParameterIds::oversampling };
    std::mt19937 generator (97);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (const auto& c : cases)
    {
        // Prepared twice, as hosts do on a change of rate or block size: the second prepare rebuilds all.
        ProcessorHarness harness;
        harness.prepare (c.rate * 2.0, 4096);
        harness.run (makeNoise (2, 8192, 0.5f, 99), 4096);
        harness.prepare (c.rate, c.preparedBlock);
        EXPECT_EQ (harness.processor.getLatencySamples(), expectedLatencySamples);

        const auto totalSamples = static_cast<int> (c.rate * 0.12);
        auto input = makeNoise (2, totalSamples, 1.0f, 101);

        // A loud burst, a stretch of subnormal values and then silence let every filter decay.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = totalSamples / 3; i < totalSamples; ++i)
                input.setSample (ch, i, i < totalSamples / 2 ? 1.0e-40f * static_cast<float> (i % 3) : 0.0f);

        const int blockSizes[] = { 1, c.preparedBlock, 2 * c.preparedBlock + 1, 17, 255 };
        int start = 0;

        for (int b = 0; start < totalSamples; ++b)
        {
            if (b % 3 == 0)
            {
                auto* parameter = harness.processor.parameters.getParameter (ids[generator() % std::size (ids)]);
                parameter->setValueNotifyingHost (unit (generator));
            }

            const auto length =
                std::min (blockSizes[static_cast<size_t> (b) % std::size (blockSizes)], totalSamples - start);
            juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, start, length);

            if (b % 50 == 49)
                harness.processor.processBlockBypassed (block, harness.midi);
            else
                harness.processor.processBlock (block, harness.midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto y = block.getSample (ch, i);
                    const auto kind = std::fpclassify (y);
                    ASSERT_TRUE (kind == FP_ZERO || kind == FP_NORMAL)
                        << c.rate << " Hz, block " << b << ", sample " << start + i << " is " << y;
                }

            start += length;
        }
    }
}

} // namespace
} // namespace torvex::testing
