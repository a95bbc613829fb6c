// The processor as hosts meet it: identity, bus layouts, latency, meters, its one program and the
// host bypass, which JUCE's LV2 client does without (so lv2:enabled never writes into Bypass).

#include "PresetSettings.h"
#include "ProcessorHarness.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <string>

namespace torvex::testing
{
namespace
{

// Checks what a host can observe from outside: fixed answers, reported latency, meter readings,
// program changes and how bypass is exposed. Plain queries go to a bare TorvexProcessor, most
// audio goes through ProcessorHarness, and behaviour that depends on the plug-in format uses
// instances from makeFor. Latency and meters only mean something once the processor is prepared
// and has run blocks, so those tests set parameters, prepare, run and then read. Each test builds
// its own instances, and makeFor puts JUCE's pending wrapper type back, so one test's state does
// not leak into the next.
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
    // Zero holds only before preparation; once prepared, the latency tests below expect
    // expectedLatencySamples.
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

    // Equal input and output sets are not enough: 5.1 to 5.1 and disabled to disabled match on
    // both sides and must still be refused.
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

    // One instance serves every row, because isBusesLayoutSupported only answers a question and
    // leaves the current layout as it is.
    TorvexProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.name;
    }

    // Unlike the "disabled to stereo" row, which adds an input bus holding a disabled set, this
    // layout has no entry in inputBuses at all.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInputBus)) << "a missing input bus counts as disabled";
}

TEST (ProcessorFrame, LatencyIsTheSixteenTimesPathsWhateverTheFactorAndSurvivesAutomation)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (int choice = 0; choice < 4; ++choice)
        {
            // A new harness for each starting choice, so the value checked straight after prepare
            // comes from that choice alone.
            ProcessorHarness harness;
            harness.set (ParameterIds::oversampling, static_cast<float> (choice));
            harness.prepare (rate, 256);
            EXPECT_EQ (harness.processor.getLatencySamples(), expectedLatencySamples) << "choice " << choice;

            const auto input = makeNoise (2, 256, 0.5f, 3);

            // The changes build on one another without a new prepare. Starting from choice 2, the
            // factors in force are 2, then 0, 1, 2 and 3, and the reported latency must stay the
            // same after each block.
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

    harness.set (ParameterIds::mix, 0.0f);
    harness.set (ParameterIds::output, 0.0f);
    harness.prepare (48000.0, 512);

    // A full-scale sine reaches every band's threshold, so Warm reduces gain.
    auto input = makeSine (2, 4800, 0.5f, 1000.0, 48000.0);
    // One negative sample on the right channel, larger than the sine's 0.5 peak, so a reading of
    // 0.75 shows that the meters take absolute values and look at both channels. 0.75 is exact in
    // binary, which allows the equality checks.
    input.setSample (1, 100, -0.75f);
    harness.run (input, 512);

    meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.75f);
    EXPECT_EQ (meters.output, 0.75f) << "mix 0 % at 0 dB gives the delayed input";
    // Gain reduction must register even at mix 0 %, where the compressed signal is absent from the
    // output.
    EXPECT_GT (meters.gainReduction, 1.0f);

    // No audio runs between the two reads, so the zeros here come from the first read having
    // cleared the peaks.
    meters = harness.takeMeters();
    EXPECT_EQ (meters.input, 0.0f);
    EXPECT_EQ (meters.output, 0.0f);
    EXPECT_EQ (meters.gainReduction, 0.0f);

    // Fills the meters again and leaves them unread, so that only reset can account for the zeros
    // that follow.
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

    auto loud = makeNoise (2, 64, 0.1f, 5);
    loud.setSample (0, 10, 0.9f);
    harness.run (loud, 64);
    // The quieter second block must not replace the stored 0.9; a meter holding just the latest
    // block would fail here.
    harness.run (makeNoise (2, 64, 0.1f, 6), 64);

    EXPECT_EQ (harness.takeMeters().input, 0.9f);
}

TEST (ProcessorFrame, BypassParameterIsTheHostBypass)
{
    TorvexProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, processor.parameters.getParameter (ParameterIds::bypass));

    // The base parameter type has no ID, hence the cast. Comparing with the literal text also
    // catches a changed ParameterIds::bypass constant, which the pointer comparison above would
    // follow unnoticed.
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (bypass);
    ASSERT_NE (withId, nullptr);
    EXPECT_EQ (withId->paramID, "bypass");
}

TEST (Program, TheOneProgramIsNamedDefaultAndSelectingItRestoresTheDefaults)
{
    TorvexProcessor processor;
    const auto defaults = rawValuesById (processor);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    for (const auto& setting : presetSettings (factoryPresets[4]))
        applySetting (processor, setting);
    applySetting (processor, "bypass=1");
    // Guards the final check: if the preset and bypass had moved nothing, restoring the defaults
    // would pass without doing anything.
    ASSERT_NE (rawValuesById (processor), defaults);

    processor.setCurrentProgram (1); // no such program: nothing changes
    EXPECT_NE (rawValuesById (processor), defaults);

    processor.setCurrentProgram (0);
    EXPECT_EQ (rawValuesById (processor), defaults);
}

// An instance made the way each JUCE client makes it.
std::unique_ptr<TorvexProcessor> makeFor (juce::AudioProcessor::WrapperType type)
{
    // JUCE's AudioProcessor constructor picks up this type, so it has to be set before
    // construction. Setting it back to undefined afterwards keeps later instances from being taken
    // for this format.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TorvexProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

TEST (FormatBypass, OnlyTheLv2ClientGetsNoHostBypassParameterAndBothSeeTheSameParameters)
{
    const auto vst3 = makeFor (juce::AudioProcessor::wrapperType_VST3);
    const auto lv2 = makeFor (juce::AudioProcessor::wrapperType_LV2);

    ASSERT_NE (vst3->getBypassParameter(), nullptr);
    EXPECT_EQ (vst3->getBypassParameter(), vst3->parameters.getParameter (ParameterIds::bypass));
    EXPECT_EQ (lv2->getBypassParameter(), nullptr);

    // Equal sizes are asserted first because the loop pairs parameters by index, which makes their
    // order part of the check too.
    ASSERT_EQ (vst3->getParameters().size(), lv2->getParameters().size());

    for (int i = 0; i < vst3->getParameters().size(); ++i)
    {
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (vst3->getParameters()[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*> (lv2->getParameters()[i]);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        EXPECT_EQ (a->getParameterID(), b->getParameterID());
        EXPECT_EQ (a->getName (64), b->getName (64));
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
    }
}

// What JUCE's LV2 client does with a processor that has no host bypass parameter: a disabled
// plug-in (lv2:enabled 0) goes through processBlockBypassed. That path must keep the latency and
// ramp, and never touch the Bypass parameter, which the button and automation own; and Bypass set
// by the user must hold while the host keeps the plug-in enabled.
TEST (FormatBypass, Lv2DisabledPathKeepsTheLatencyAndLeavesTheBypassParameterAlone)
{
    auto processor = makeFor (juce::AudioProcessor::wrapperType_LV2);
    auto* bypass = processor->parameters.getParameter (ParameterIds::bypass);
    juce::MidiBuffer midi;
    constexpr int blockSize = 256;
    constexpr int blocks = 40; // well past the engage ramp
    processor->prepareToPlay (48000.0, blockSize);
    ASSERT_EQ (processor->getLatencySamples(), expectedLatencySamples);

    const auto input = makeNoise (2, blockSize * blocks, 0.5f, 12);

    const auto runAll = [&] (bool hostDisabled)
    {
        // A copy of the input that is processed in place, leaving input untouched as the reference
        // for the comparison.
        juce::AudioBuffer<float> output (input);

        for (int b = 0; b < blocks; ++b)
        {
            // Refers to a slice of output without copying, so the processor writes its result
            // straight there.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);

            if (hostDisabled)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
        }

        return output;
    };

    // With 40 blocks of 256 there are 10240 samples, and checking starts at 7680, 30 blocks or 160
    // ms in. The index minus the latency therefore stays inside the input. A failed ASSERT leaves
    // only this lambda, and the test carries on.
    const auto expectDelayedDry = [&] (const juce::AudioBuffer<float>& output)
    {
        // The last quarter, long after any ramp: exactly the input, latency samples late.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = output.getNumSamples() * 3 / 4; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - expectedLatencySamples))
                    << ch << " " << i;
    };

    expectDelayedDry (runAll (true));
    EXPECT_EQ (bypass->getValue(), 0.0f) << "the host's disable reached the Bypass parameter";

    // Separates the two runs. Bypass is switched on after the reset, and the second run uses
    // processBlock, so its delayed input can only come from the parameter.
    processor->reset();
    bypass->setValueNotifyingHost (1.0f);
    expectDelayedDry (runAll (false));
    EXPECT_EQ (bypass->getValue(), 1.0f) << "an enabled host overrode the BYPASS button";
}

// The tail a host reads is a true bound: after an impulse and after a loud burst, the last output
// sample above -120 dBFS comes no later than getTailLengthSeconds() after the last input sample, at
// every factor and character, full Amount and full wet. The worst tail in each case is recorded.
class TailAtRate : public ::testing::TestWithParam<double>
{
};

INSTANTIATE_TEST_SUITE_P (ProcessorFrame,
                          TailAtRate,
                          ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& param) { return std::to_string (static_cast<int> (param.param)); });

TEST_P (TailAtRate, LastSampleAboveMinus120DbfsFallsInsideTheReportedTail)
{
    const auto rate = GetParam();
    constexpr float floorGain = 1.0e-6f; // -120 dBFS
    const auto signalEnd = static_cast<int> (0.2 * rate);
    const auto length = signalEnd + static_cast<int> (0.3 * rate);

    auto burst = makeNoise (2, length, 1.0f, 17);
    burst.clear (signalEnd, length - signalEnd);
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, signalEnd - 1, 1.0f);
    impulse.setSample (1, signalEnd - 1, -1.0f);

    for (int factor = 0; factor < 4; ++factor)
    {
        auto worstSeconds = 0.0;

        for (int character = 0; character < numCharacters; ++character)
        {
            for (const auto* input : { &impulse, &burst })
            {
                SCOPED_TRACE ("factor " + std::to_string (factor) + ", character " + std::to_string (character) +
                              (input == &impulse ? ", impulse" : ", burst"));
                ProcessorHarness harness;
                harness.set (ParameterIds::oversampling, static_cast<float> (factor));
                harness.set (ParameterIds::mode, static_cast<float> (character));
                harness.set (characterAmountIds[static_cast<size_t> (character)], 100.0f);
                harness.set (ParameterIds::mix, 100.0f);
                harness.prepare (rate, 512);
                const auto output = harness.run (*input, 512);

                auto lastLoud = -1;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = length - 1; i > lastLoud; --i)
                        if (std::fabs (output.getSample (ch, i)) > floorGain)
                            lastLoud = i;

                const auto tailSeconds = (lastLoud - (signalEnd - 1)) / rate;
                EXPECT_LE (tailSeconds, harness.processor.getTailLengthSeconds());
                EXPECT_LT (lastLoud, length - 1) << "still above -120 dBFS at the end of the render";
                worstSeconds = std::max (worstSeconds, tailSeconds);
            }
        }

        RecordProperty (std::string ("tailMsAtFactor") + std::to_string (factor),
                        std::to_string (worstSeconds * 1000.0));
    }
}

} // namespace
} // namespace torvex::testing
