// The processor under the threads a host and the editor bring at once: one thread processes
// blocks, one automates every parameter, one saves and restores the state and reads the meters
// as the editor does; and the editor's A/B switches against the host's saves. Run under
// ThreadSanitizer by scripts/run-sanitizers.sh; in the plain build it still checks the values that
// survive.

#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace torvex::testing
{
namespace
{

constexpr auto runTime = std::chrono::milliseconds (2500);
constexpr size_t numBlobs = 6;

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

// Saved states with random values, made on a second instance before the threads start, and the
// raw values each one holds.
struct SavedStates
{
    std::vector<juce::MemoryBlock> blobs = std::vector<juce::MemoryBlock> (numBlobs);
    std::vector<std::vector<float>> values = std::vector<std::vector<float>> (numBlobs);
};

SavedStates makeSavedStates()
{
    SavedStates states;
    TorvexProcessor source;
    std::mt19937 generator (11);

    for (size_t b = 0; b < numBlobs; ++b)
    {
        for (auto* parameter : rangedParameters (source))
            setParameter (*parameter, legalRandomValue (*parameter, generator));

        source.getStateInformation (states.blobs[b]);
        states.values[b] = rawValues (source);
    }

    return states;
}

// What the three threads share, and what they leave behind for the checks.
struct Session
{
    explicit Session (TorvexProcessor& p)
        : processor (p)
        , parameters (rangedParameters (p))
        , lastSet (parameters.size())
    {
        for (auto& value : lastSet)
            value = std::numeric_limits<float>::quiet_NaN();
    }

    TorvexProcessor& processor;
    const std::vector<juce::RangedAudioParameter*> parameters;
    const SavedStates states = makeSavedStates();

    std::atomic<bool> running { true };
    std::vector<std::atomic<float>> lastSet;
    std::atomic<int> lastRestored { -1 };
    std::atomic<long> blocksProcessed { 0 }, badSamples { 0 }, badMeters { 0 }, restores { 0 }, automations { 0 };
};

// The host's audio thread: noise in, every seventh block through the host's bypass, every sample out finite.
void processBlocks (Session& session)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);

    while (session.running.load())
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, noise (generator));

        if (session.blocksProcessed.load() % 7 == 3)
            session.processor.processBlockBypassed (buffer, midi);
        else
            session.processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    session.badSamples.fetch_add (1);

        session.blocksProcessed.fetch_add (1);
    }
}

// The host's automation: every parameter in turn, inside a gesture, remembering what it set.
void automateEveryParameter (Session& session)
{
    std::mt19937 generator (7);

    while (session.running.load())
    {
        for (size_t p = 0; p < session.parameters.size(); ++p)
        {
            auto& parameter = *session.parameters[p];
            const auto value = legalRandomValue (parameter, generator);
            parameter.beginChangeGesture();
            setParameter (parameter, value);
            parameter.endChangeGesture();
            session.lastSet[p] = value;
            session.automations.fetch_add (1);
        }
    }
}

// The message thread: a save, a restore of the next saved state, and the editor's poll of the
// character, the Amounts and each meter taken with an exchange to 0.
void saveRestoreAndPollMeters (Session& session)
{
    auto& processor = session.processor;
    size_t next = 0;

    while (session.running.load())
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        const auto& blob = session.states.blobs[next];
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        session.lastRestored = static_cast<int> (next);
        next = (next + 1) % numBlobs;
        session.restores.fetch_add (1);

        [[maybe_unused]] const auto mode = processor.parameters.getRawParameterValue (ParameterIds::mode)->load();

        for (auto* id : characterAmountIds)
            [[maybe_unused]] const auto amount = processor.parameters.getRawParameterValue (id)->load();

        for (auto* meter : { &processor.inputMeter, &processor.outputMeter, &processor.gainReductionMeter })
        {
            const auto value = meter->exchange (0.0f);

            if (! std::isfinite (value) || value < 0.0f)
                session.badMeters.fetch_add (1);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// What a host may see: the value set last by automation, or the one from the last restored state.
void expectEachValueIsTheLastSetOrRestored (Session& session)
{
    const auto finalValues = rawValues (session.processor);
    const auto& restoredValues = session.states.values[static_cast<size_t> (session.lastRestored.load())];

    for (size_t p = 0; p < session.parameters.size(); ++p)
    {
        const auto& parameter = *session.parameters[p];
        // Set values go through the normalised form and back; half a grid step would be a wrong value.
        const auto tolerance = 0.01f * juce::jmax (0.01f, parameter.getNormalisableRange().interval);
        const auto matchesSet = std::fabs (finalValues[p] - session.lastSet[p].load()) <= tolerance;
        const auto matchesRestored = std::fabs (finalValues[p] - restoredValues[p]) <= tolerance;
        EXPECT_TRUE (matchesSet || matchesRestored)
            << parameter.getParameterID() << " = " << finalValues[p] << ", last set " << session.lastSet[p].load()
            << ", last restored " << restoredValues[p];
    }
}

// The tree that a save writes agrees with the parameters the audio thread reads.
void expectTheSavedTreeHoldsTheParameters (TorvexProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    TorvexProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (rawValues (reloaded), rawValues (processor));
}

TEST (Concurrency, ProcessingAutomationStateAndMetersRunTogether)
{
    TorvexProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    Session session (processor);

    std::thread audio (processBlocks, std::ref (session));
    std::thread automation (automateEveryParameter, std::ref (session));
    std::thread messageThread (saveRestoreAndPollMeters, std::ref (session));

    std::this_thread::sleep_for (runTime);
    session.running = false;
    audio.join();
    automation.join();
    messageThread.join();

    EXPECT_GT (session.blocksProcessed.load(), 10);
    EXPECT_GT (session.restores.load(), 10);
    EXPECT_GT (session.automations.load(), 100);
    EXPECT_EQ (session.badSamples.load(), 0);
    EXPECT_EQ (session.badMeters.load(), 0);

    expectEachValueIsTheLastSetOrRestored (session);
    expectTheSavedTreeHoldsTheParameters (processor);
}

bool holdsValues (const ParameterValues& values, const ParameterValues& expected)
{
    // A 0.1 grid value held in float sits up to about 4e-6 from its decimal at 100.
    for (const auto& spec : parameterTable)
        if (std::fabs (values[spec.parameter] - expected[spec.parameter]) > 1.0e-4f)
            return false;

    return true;
}

// Which slot's preset and values a processor shows (A on "Slot A", B on "Slot B", each unedited): 'A', 'B', or '?' for
// a mixture.
char shownSlot (TorvexProcessor& processor)
{
    const auto values = processor.currentValues();
    const auto name = processor.presets.getPresetName();

    if (name == "Slot A" && holdsValues (values, settingsA))
        return 'A';

    if (name == "Slot B" && holdsValues (values, settingsB))
        return 'B';

    return '?';
}

// The editor switches between A and B on the message thread while the host saves the state on
// another, as it may in answer to the parameter changes a switch sends: every saved state holds the
// two slots whole, each with its own preset, the active one in the parameters and unedited.
TEST (Concurrency, StatesSavedDuringSlotSwitchesHoldWholeSlots)
{
    TorvexProcessor processor;
    processor.presets.loadPreset ("Slot A", settingsA);
    processor.presets.selectSlot (Slot::b);
    processor.presets.loadPreset ("Slot B", settingsB);

    std::atomic<bool> running { true };
    std::atomic<long> switches { 0 };
    std::vector<juce::MemoryBlock> saved;

    std::thread host (
        [&]
        {
            while (running.load() && saved.size() < 4000)
            {
                saved.emplace_back();
                processor.getStateInformation (saved.back());
            }
        });

    std::thread messageThread (
        [&]
        {
            for (auto slot = Slot::a; running.load(); slot = slot == Slot::a ? Slot::b : Slot::a)
            {
                processor.presets.selectSlot (slot);
                switches.fetch_add (1);
            }
        });

    std::this_thread::sleep_for (runTime);
    running = false;
    host.join();
    messageThread.join();
    EXPECT_GT (switches.load(), 10);
    ASSERT_GT (saved.size(), 10u);

    TorvexProcessor reader;
    std::map<juce::String, int> seen;

    for (const auto& blob : saved)
    {
        reader.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        const auto active = reader.presets.getActiveSlot();
        const auto first = shownSlot (reader);
        const auto edited = reader.presets.isPresetEdited();
        reader.presets.selectSlot (active == Slot::a ? Slot::b : Slot::a);
        const auto second = shownSlot (reader);
        const auto key = juce::String::charToString (active == Slot::a ? 'a' : 'b') + first + second +
                         (edited || reader.presets.isPresetEdited() ? " edited" : "");
        ++seen[key];
    }

    // A and B hold their own presets whichever is active: "aAB" is A active, B beside it.
    for (const auto& [key, count] : seen)
        EXPECT_TRUE (key == "aAB" || key == "bBA") << count << " saved states show " << key;
}

} // namespace
} // namespace torvex::testing
