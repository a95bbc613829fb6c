// The processor under the threads a host and the editor bring at once: one thread processes
// blocks, one automates every parameter, one saves and restores the state and reads the meters
// as the editor does. Run under ThreadSanitizer by scripts/run-sanitizers.sh; in the plain build
// it still checks the values that survive.

#include "processor/TorvexProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace torvex
{
namespace
{

constexpr auto runTime = std::chrono::milliseconds (2500);
constexpr int numBlobs = 6;

std::vector<juce::RangedAudioParameter*> rangedParameters (TorvexProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;

    for (auto* parameter : processor.getParameters())
        result.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));

    return result;
}

// A raw value on the parameter's grid, so what is set is exactly what can be read back.
float legalRandomValue (juce::RangedAudioParameter& parameter, std::mt19937& generator)
{
    const auto& range = parameter.getNormalisableRange();
    std::uniform_real_distribution<float> distribution (range.start, range.end);
    return range.snapToLegalValue (distribution (generator));
}

std::vector<float> rawValues (TorvexProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : rangedParameters (processor))
        values.push_back (processor.parameters.getRawParameterValue (parameter->getParameterID())->load());

    return values;
}

// What a host may see: the value set last by automation, or the one from the last restored state.
TEST (Concurrency, ProcessingAutomationStateAndMetersRunTogether)
{
    TorvexProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto parameters = rangedParameters (processor);
    const auto numParameters = parameters.size();

    // Saved states with random values, made on a second instance before the threads start.
    std::vector<juce::MemoryBlock> blobs (numBlobs);
    std::vector<std::vector<float>> blobValues (numBlobs);
    {
        TorvexProcessor source;
        std::mt19937 generator (11);
        auto sourceParameters = rangedParameters (source);

        for (int b = 0; b < numBlobs; ++b)
        {
            for (auto* parameter : sourceParameters)
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (legalRandomValue (*parameter, generator)));

            source.getStateInformation (blobs[static_cast<size_t> (b)]);
            blobValues[static_cast<size_t> (b)] = rawValues (source);
        }
    }

    std::atomic<bool> running { true };
    std::vector<std::atomic<float>> lastSet (numParameters);
    std::atomic<int> lastRestored { -1 };
    std::atomic<long> blocksProcessed { 0 }, badSamples { 0 }, badMeters { 0 }, restores { 0 }, automations { 0 };

    for (auto& value : lastSet)
        value = std::numeric_limits<float>::quiet_NaN();

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            std::mt19937 generator (3);
            std::uniform_real_distribution<float> noise (-0.9f, 0.9f);

            while (running.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, noise (generator));

                if (blocksProcessed.load() % 7 == 3)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            badSamples.fetch_add (1);

                blocksProcessed.fetch_add (1);
            }
        });

    std::thread automation (
        [&]
        {
            std::mt19937 generator (7);

            while (running.load())
            {
                for (size_t p = 0; p < numParameters; ++p)
                {
                    const auto value = legalRandomValue (*parameters[p], generator);
                    parameters[p]->beginChangeGesture();
                    parameters[p]->setValueNotifyingHost (parameters[p]->convertTo0to1 (value));
                    parameters[p]->endChangeGesture();
                    lastSet[p] = value;
                    automations.fetch_add (1);
                }
            }
        });

    std::thread stateAndEditor (
        [&]
        {
            int next = 0;

            while (running.load())
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);

                processor.setStateInformation (blobs[static_cast<size_t> (next)].getData(),
                                               static_cast<int> (blobs[static_cast<size_t> (next)].getSize()));
                lastRestored = next;
                next = (next + 1) % numBlobs;
                restores.fetch_add (1);

                // The editor's poll: the character, the Amounts and each meter taken with an exchange to 0.
                [[maybe_unused]] const auto mode =
                    processor.parameters.getRawParameterValue (ParameterIds::mode)->load();

                for (auto* id : characterAmountIds)
                    [[maybe_unused]] const auto amount = processor.parameters.getRawParameterValue (id)->load();

                for (auto* meter : { &processor.inputMeter, &processor.outputMeter, &processor.gainReductionMeter })
                {
                    const auto value = meter->exchange (0.0f);

                    if (! std::isfinite (value) || value < 0.0f)
                        badMeters.fetch_add (1);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    std::this_thread::sleep_for (runTime);
    running = false;
    audio.join();
    automation.join();
    stateAndEditor.join();

    EXPECT_GT (blocksProcessed.load(), 10);
    EXPECT_GT (restores.load(), 10);
    EXPECT_GT (automations.load(), 100);
    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_EQ (badMeters.load(), 0);

    const auto finalValues = rawValues (processor);
    const auto& restoredValues = blobValues[static_cast<size_t> (lastRestored.load())];

    for (size_t p = 0; p < numParameters; ++p)
    {
        // Set values go through the normalised form and back; half a grid step would be a wrong value.
        const auto tolerance = 0.01f * juce::jmax (0.01f, parameters[p]->getNormalisableRange().interval);
        const auto matchesSet = std::fabs (finalValues[p] - lastSet[p].load()) <= tolerance;
        const auto matchesRestored = std::fabs (finalValues[p] - restoredValues[p]) <= tolerance;
        EXPECT_TRUE (matchesSet || matchesRestored)
            << parameters[p]->getParameterID() << " = " << finalValues[p] << ", last set " << lastSet[p].load()
            << ", last restored " << restoredValues[p];
    }

    // The tree that a save writes agrees with the parameters the audio thread reads.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    TorvexProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (rawValues (reloaded), finalValues);
}

} // namespace
} // namespace torvex
