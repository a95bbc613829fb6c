/*
 * Exercises the processor as a host meets it: identity, channel layouts, reported latency, meters
 * and the bypass parameter. Some tests query a bare processor, while those that need audio go
 * through a harness that sets parameters, prepares, runs a buffer in blocks and takes the meter
 * readings. The order matters there, as latency is checked after prepare and meters are cleared by
 * being read. One test drives an oversampling path directly and compares it with JUCE's own
 * oversampler.
 */
#include "ProcessorHarness.h"
#include "processor/OversamplingPath.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <string>

namespace torvex
{
namespace
{

using testing::expectedLatencySamples;
using testing::ProcessorHarness;

// Nothing is prepared here, so the zero latency is the value before prepare; the latency test
// further down covers the value afterwards.
TEST (ProcessorFrame, FreshInstanceReportsItsIdentityAndZeroLatency)
{
    TorvexProcessor processor;
    EXPECT_EQ (processor.getName(), "Brannoway Torvex");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorFrame, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool supported;
    };

    // The rejected rows include equal layouts such as 5.1 to 5.1 and disabled to disabled, so
    // matching input and output is not enough: the set must also be mono or stereo.
    const Case cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "disabled to stereo", Set::disabled(), Set::stereo(), false },
        { "disabled to disabled", Set::disabled(), Set::disabled(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
    };

    TorvexProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.name;
    }

    // Differs from the disabled rows above in that the input list is empty, rather than holding a
    // disabled bus.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInputBus)) << "a missing input bus counts as disabled";
}

// Each path's latency comes from the oversampler that runs it, and agrees with JUCE's own
// oversampler at the same factor; the slowest path's fixes what the host sees.
TEST (ProcessorFrame, EachPathsLatencyIsItsOversamplersAndJuces)
{
    struct Case
    {
        size_t choice;
        int latencySamples;
    };

    // Latencies are in samples at the host's rate. They grow by only 4 and then 2 samples from one
    // factor to the next, because each further stage runs at a higher rate and its delay shrinks
    // when counted at the host's.
    for (const auto c : { Case { 0, 0 }, Case { 1, 61 }, Case { 2, 65 }, Case { 3, 67 } })
    {
        for (const auto channels : { 1, 2 })
        {
            // Neither the channel count nor the block size may change the latency, so the smallest
            // block is tried beside an ordinary one.
            for (const auto blockSize : { 1, 512 })
            {
                SCOPED_TRACE ("choice " + std::to_string (c.choice));
                OversamplingPath path;
                path.prepare (c.choice, channels, blockSize, cpuKernels());
                EXPECT_EQ (path.getLatencySamples(), c.latencySamples);
                EXPECT_EQ (path.getFactor(), oversamplingFactor (c.choice));

                // Choice 0 runs no oversampling stages, so there is no JUCE oversampler to compare
                // with.
                if (c.choice == 0)
                    continue;

                // The second argument is the number of doubling stages, not the factor itself. The
                // last flag asks for whole-sample latency, which is why the float result can be
                // compared exactly below.
                juce::dsp::Oversampling<float> reference (static_cast<size_t> (channels),
                                                          static_cast<size_t> (oversamplingStages[c.choice]),
                                                          juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                          true,
                                                          true);
                reference.initProcessing (static_cast<size_t> (blockSize));
                EXPECT_EQ (reference.getLatencyInSamples(), static_cast<float> (c.latencySamples));
            }
        }
    }
}

TEST (ProcessorFrame, LatencyIsTheSixteenTimesPathsWhateverTheFactorAndSurvivesAutomation)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (int choice = 0; choice < 4; ++choice)
        {
            // A new harness for each starting choice, set before prepare, so that prepare itself
            // sees every factor in turn.
            ProcessorHarness harness;
            harness.set (ParameterIds::oversampling, static_cast<float> (choice));
            harness.prepare (rate, 256);
            EXPECT_EQ (harness.processor.getLatencySamples(), expectedLatencySamples) << "choice " << choice;

            const auto input = testing::makeNoise (2, 256, 0.5f, 3);

            // Moves to each factor while running, including the one already in use. A figure that
            // followed the factor would make the host realign its tracks during automation.
            for (int next = 0; next < 4; ++next)
            {
                harness.set (ParameterIds::oversampling, static_cast<float> (next));
                harness.run (input, 256);
                EXPECT_EQ (harness.processor.getLatencySamples(), expectedLatencySamples) << choice << " -> " << next;
            }
        }
    }
}

TEST (ProcessorFrame, MetersStartAtZeroReadPeakThenZeroAndAreClearedByReset)
{
    ProcessorHarness harness;
    auto meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.0f);
    EXPECT_EQ (meters.output, 0.0f);
    EXPECT_EQ (meters.gainReduction, 0.0f);

    // With no wet signal and no output gain, the output peak must equal the input peak exactly, so
    // the meter can be checked without a tolerance.
    harness.set (ParameterIds::mix, 0.0f);
    harness.set (ParameterIds::output, 0.0f);
    harness.prepare (48000.0, 512);

    // A full-scale sine reaches every band's threshold, so Warm reduces gain.
    auto input = testing::makeSine (2, 4800, 0.5f, 1000.0, 48000.0);
    // The largest peak is negative and on the second channel, so a meter that ignored sign or read
    // only the first channel would show 0.5. It comes early in the 4800 samples, leaving room for
    // the delayed copy to reach the output within the run.
    input.setSample (1, 100, -0.75f);
    harness.run (input, 512);

    meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.75f);
    EXPECT_EQ (meters.output, 0.75f) << "mix 0 % at 0 dB gives the delayed input";
    // Gain reduction is metered even though the mix is fully dry.
    EXPECT_GT (meters.gainReduction, 1.0f);

    // No audio has run since the last read, so these zeros show that taking the meters clears
    // them.
    meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.0f);
    EXPECT_EQ (meters.output, 0.0f);
    EXPECT_EQ (meters.gainReduction, 0.0f);

    // Fills the meters again and resets without reading them, so the zeros below can only come
    // from the reset.
    harness.run (input, 512);
    harness.processor.reset();
    meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.0f);
    EXPECT_EQ (meters.output, 0.0f);
    EXPECT_EQ (meters.gainReduction, 0.0f);
}

TEST (ProcessorFrame, MetersKeepTheLargestPeakAcrossBlocksUntilRead)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 64);

    auto loud = testing::makeNoise (2, 64, 0.1f, 5);
    loud.setSample (0, 10, 0.9f);
    harness.run (loud, 64);
    // The quieter second block must not replace the 0.9 peak held from the first.
    harness.run (testing::makeNoise (2, 64, 0.1f, 6), 64);

    EXPECT_EQ (harness.takeMeters().input, 0.9f);
}

TEST (ProcessorFrame, BypassParameterIsTheHostBypass)
{
    TorvexProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Compares addresses: the host's bypass and the listed parameter must be one object, or host
    // bypass and automation could disagree.
    EXPECT_EQ (bypass, processor.parameters.getParameter (ParameterIds::bypass));

    // The bypass is returned as JUCE's base parameter type, which has no string id, so the cast is
    // needed to read it.
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (bypass);
    ASSERT_NE (withId, nullptr);
    EXPECT_EQ (withId->paramID, "bypass");
}

} // namespace
} // namespace torvex
