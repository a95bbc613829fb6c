// A long session through the built bundle, as a DAW runs it: minutes of audio at 16x with every
// parameter automated and character and factor switches every few hundred milliseconds. The
// plug-in's code allocates and locks nothing on the processing thread, every output sample is
// finite, and no switch clicks: the largest sample-to-sample step of the output while a switch
// fades stays within what the same signal shows just before and just after it.

#include "EditorCapture.h"
#include "HostedParameters.h"
#include "PluginLoader.h"
#include "support/AudioThreadCounters.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

namespace torvex::testing
{
namespace
{

constexpr double sampleRateHz = 48000.0;
constexpr int blockSize = 512;
constexpr double soakSeconds = 180.0;
constexpr int switchEveryBlocks = 28; // about 300 ms
constexpr int switchWindowBlocks = 6; // 64 ms: the 40 ms factor fade plus the 67-sample latency
constexpr int neighbourBlocks = 16; // 170 ms either side, clear of the next switch and bypass change
constexpr int bypassEveryBlocks = 470; // about 5 s, toggled halfway between two switches
constexpr int characterFadeSamples = 1440; // 30 ms at 48 kHz, the shorter of the two fades

juce::File bundleFile()
{
    return juce::File (std::filesystem::weakly_canonical (TORVEX_BUNDLE_PATH).string());
}

// Steady tones whose sum repeats every 1/150 s, so every block shows the signal's full range of
// sample-to-sample steps and a click stands out.
float inputSample (int channel, juce::int64 sample)
{
    const auto t = static_cast<double> (sample) / sampleRateHz;
    const auto phase = channel == 0 ? 0.0 : 0.7;
    return static_cast<float> (0.45 * std::sin (juce::MathConstants<double>::twoPi * 150.0 * t + phase) +
                               0.2 * std::sin (juce::MathConstants<double>::twoPi * 1350.0 * t));
}

// The plug-in's own code inside the loaded module: every function of namespace torvex, from the
// module file's symbol table, placed at the module's load address. Everything else in the module
// is JUCE's VST 3 client.
std::vector<CodeRange> pluginCodeIn (const char* moduleNameEnding)
{
    struct Search
    {
        const char* ending;
        std::string path;
        std::uintptr_t base = 0;
    } search { moduleNameEnding, {}, 0 };

    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            auto& found = *static_cast<Search*> (data);

            if (info->dlpi_name == nullptr || ! juce::String (info->dlpi_name).endsWith (found.ending))
                return 0;

            found.path = info->dlpi_name;
            found.base = info->dlpi_addr;
            return 1;
        },
        &search);

    std::vector<CodeRange> ranges;
    juce::MemoryBlock image;

    if (search.path.empty() || ! juce::File (search.path).loadFileAsData (image) ||
        image.getSize() < sizeof (Elf64_Ehdr))
        return ranges;

    const auto* bytes = static_cast<const char*> (image.getData());
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (bytes);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (bytes + header.e_shoff);

    for (int i = 0; i < header.e_shnum; ++i)
    {
        if (sections[i].sh_type != SHT_SYMTAB)
            continue;

        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (bytes + sections[i].sh_offset);
        const auto* names = bytes + sections[sections[i].sh_link].sh_offset;
        const auto count = sections[i].sh_size / sizeof (Elf64_Sym);

        for (size_t k = 0; k < count; ++k)
            if (ELF64_ST_TYPE (symbols[k].st_info) == STT_FUNC && symbols[k].st_size > 0 &&
                std::strncmp (names + symbols[k].st_name, "_ZN6torvex", 10) == 0)
                ranges.push_back (
                    { search.base + symbols[k].st_value, search.base + symbols[k].st_value + symbols[k].st_size });
    }

    return ranges;
}

struct Automation
{
    juce::AudioProcessorParameter* parameter;
    double periodSeconds; // slow sine between 0 and 1 in normalised units
};

struct SwitchSetting
{
    float mode; // normalised: Warm, Punch, Air, Dense at 0, 1/3, 2/3, 1
    float oversampling; // normalised: Off, 4x, 8x, 16x
};

// Mostly 16x; every switch changes the character, the factor or both.
constexpr SwitchSetting switchCycle[] = {
    { 0.0f, 1.0f }, { 1.0f / 3.0f, 1.0f }, { 1.0f / 3.0f, 2.0f / 3.0f }, { 2.0f / 3.0f, 1.0f }, { 1.0f, 1.0f },
    { 1.0f, 0.0f }, { 0.0f, 1.0f / 3.0f }, { 2.0f / 3.0f, 1.0f },        { 1.0f / 3.0f, 1.0f }, { 0.0f, 1.0f },
};

struct SoakParameters
{
    juce::AudioProcessorParameter* mode = nullptr;
    juce::AudioProcessorParameter* oversampling = nullptr;
    juce::AudioProcessorParameter* bypass = nullptr;
    std::vector<Automation> automations;
};

void findParameters (juce::AudioPluginInstance& instance, SoakParameters& found)
{
    found.mode = host::findParameter (instance, "mode");
    found.oversampling = host::findParameter (instance, "oversampling");
    found.bypass = host::findParameter (instance, "bypass");
    ASSERT_NE (found.mode, nullptr);
    ASSERT_NE (found.oversampling, nullptr);
    ASSERT_NE (found.bypass, nullptr);

    const std::pair<const char*, double> continuous[] = {
        { "amount", 7.0 },       { "amountPunch", 9.0 }, { "amountAir", 11.0 },
        { "amountDense", 13.0 }, { "mix", 17.0 },        { "output", 19.0 },
    };

    for (const auto& [id, period] : continuous)
    {
        auto* parameter = host::findParameter (instance, id);
        ASSERT_NE (parameter, nullptr) << id;
        found.automations.push_back ({ parameter, period });
    }
}

// JUCE 7.0.5's hosting side and its VST 3 client around the processor allocate and lock on the
// processing thread themselves; what counts is the plug-in's own code. The counting must see into
// the module: a state save allocates and takes the tree's lock there.
void countOnlyThePluginsCode (juce::AudioPluginInstance& instance, size_t& pluginFunctions)
{
    auto pluginCode = pluginCodeIn ("Brannoway Torvex.so");
    ASSERT_GT (pluginCode.size(), 20u) << "no symbols of the plug-in's code found in the module";
    pluginFunctions = pluginCode.size();
    countOnlyCallsFrom (std::move (pluginCode));

    juce::MemoryBlock state;
    resetAudioThreadCounts();
    watchThisThread (true);
    instance.getStateInformation (state);
    watchThisThread (false);
    const auto saveCounts = audioThreadCounts();
    ASSERT_GT (saveCounts.allocations, 0) << "allocations in the plug-in's code are not being counted";
    ASSERT_GT (saveCounts.locks, 0) << "locks in the plug-in's code are not being counted";
}

// What the processing thread saw over the whole session.
struct SoakRecord
{
    int totalBlocks = static_cast<int> (soakSeconds * sampleRateHz / blockSize);
    std::vector<float> blockSteps = std::vector<float> (static_cast<size_t> (totalBlocks), 0.0f);
    std::vector<int> switchBlocks;
    juce::int64 nonFinite = 0;
    float outputPeak = 0.0f;
    AudioThreadCounts counts;
};

// One block's host-side changes: automation as the host's parameter changes of the next block, a
// switch every switchEveryBlocks and a bypass toggle halfway between two switches.
void changeParametersBefore (int block, const SoakParameters& parameters, bool& bypassed, SoakRecord& record)
{
    const auto seconds = static_cast<double> (block) * blockSize / sampleRateHz;

    for (const auto& automation : parameters.automations)
        automation.parameter->setValue (static_cast<float> (
            0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * seconds / automation.periodSeconds)));

    if (block > 0 && block % switchEveryBlocks == 0)
    {
        // The cycle's first setting is the one the session starts at.
        const auto& setting = switchCycle[(record.switchBlocks.size() + 1) % std::size (switchCycle)];
        parameters.mode->setValue (setting.mode);
        parameters.oversampling->setValue (setting.oversampling);
        record.switchBlocks.push_back (block);
    }

    if (block % bypassEveryBlocks == switchEveryBlocks / 2 && block > switchEveryBlocks)
    {
        bypassed = ! bypassed;
        parameters.bypass->setValue (bypassed ? 1.0f : 0.0f);
    }
}

// The session on its own processing thread: each block's largest sample-to-sample step, the
// output's peak, the non-finite samples and what the plug-in's code allocated and locked.
SoakRecord runSession (juce::AudioPluginInstance& instance, const SoakParameters& parameters)
{
    SoakRecord record;

    std::thread processing (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            float previous[2] = { 0.0f, 0.0f };
            auto bypassed = false;

            resetAudioThreadCounts();

            for (int block = 0; block < record.totalBlocks; ++block)
            {
                changeParametersBefore (block, parameters, bypassed, record);
                const auto first = static_cast<juce::int64> (block) * blockSize;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, inputSample (ch, first + i));

                watchThisThread (true);
                instance.processBlock (buffer, midi);
                watchThisThread (false);

                auto largestStep = 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto y = buffer.getSample (ch, i);

                        if (! std::isfinite (y))
                        {
                            ++record.nonFinite;
                            continue;
                        }

                        largestStep = std::max (largestStep, std::fabs (y - previous[ch]));
                        record.outputPeak = std::max (record.outputPeak, std::fabs (y));
                        previous[ch] = y;
                    }
                }

                record.blockSteps[static_cast<size_t> (block)] = block == 0 ? 0.0f : largestStep;
            }

            record.counts = audioThreadCounts();
        });

    processing.join();
    return record;
}

struct WorstSwitch
{
    float switchStep = 0.0f, neighbourStep = 0.0f, ratio = 0.0f;
    int count = 0;
};

struct SwitchFindings
{
    WorstSwitch character, factor;
};

// Each switch's largest step while it fades against the largest in the blocks either side of it.
SwitchFindings expectSwitchesClickFree (const SoakRecord& record)
{
    // A crossfade between two click-free signals a and b steps by at most the larger of their own
    // steps plus |b - a| per fade sample: at most twice the output peak over the 30 ms fade.
    const auto fadeAllowance = 2.0f * record.outputPeak / characterFadeSamples;
    // A path that joins a factor change starts its engine at rest, with no gain reduction yet, and
    // fades in over 40 ms: until its detectors catch up (Dense: 10 ms attack on some 17 dB of
    // reduction here) it runs hotter than the path it replaces, at its rising weight. Twice the
    // steps around the switch (6 dB) holds that; a click, a jump of the order of the output's
    // amplitude (0.5), is many times more.
    constexpr float factorSwitchRatio = 2.0f;

    SwitchFindings findings;
    const auto stepAt = [&] (int b) { return record.blockSteps[static_cast<size_t> (b)]; };

    for (size_t k = 0; k < record.switchBlocks.size(); ++k)
    {
        const auto s = record.switchBlocks[k];

        if (s + switchWindowBlocks + neighbourBlocks > record.totalBlocks)
            break;

        auto switchStep = 0.0f, neighbourStep = 0.0f;

        for (int b = s; b < s + switchWindowBlocks; ++b)
            switchStep = std::max (switchStep, stepAt (b));

        for (int b = s - neighbourBlocks; b < s; ++b)
            neighbourStep = std::max (neighbourStep, stepAt (b));

        for (int b = s + switchWindowBlocks; b < s + switchWindowBlocks + neighbourBlocks; ++b)
            neighbourStep = std::max (neighbourStep, stepAt (b));

        const auto& from = switchCycle[k % std::size (switchCycle)];
        const auto& to = switchCycle[(k + 1) % std::size (switchCycle)];
        const auto factorChanged = from.oversampling != to.oversampling;
        auto& worst = factorChanged ? findings.factor : findings.character;
        ++worst.count;

        if (switchStep / neighbourStep > worst.ratio)
            worst = { switchStep, neighbourStep, switchStep / neighbourStep, worst.count };

        const auto allowed = factorChanged ? factorSwitchRatio * neighbourStep : neighbourStep + fadeAllowance;
        EXPECT_LE (switchStep, allowed) << (factorChanged ? "factor" : "character") << " switch at "
                                        << s * blockSize / sampleRateHz << " s: step " << switchStep << " against "
                                        << neighbourStep << " around it";
    }

    EXPECT_GT (findings.character.count, 200);
    EXPECT_GT (findings.factor.count, 200);
    return findings;
}

std::ostream& operator<< (std::ostream& out, const WorstSwitch& worst)
{
    return out << worst.count << " switches, ratio " << worst.ratio << " (" << worst.switchStep << " against "
               << worst.neighbourStep << ")";
}

TEST (Soak, MinutesOfAutomationAndSwitchingAt16xStayCleanFiniteAndClickFree)
{
    host::LoadedPlugin plugin;
    const auto loaded = host::loadPlugin (bundleFile(), plugin, sampleRateHz, blockSize);
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    auto& instance = *plugin.instance;

    SoakParameters parameters;
    ASSERT_NO_FATAL_FAILURE (findParameters (instance, parameters));
    size_t pluginFunctions = 0;
    ASSERT_NO_FATAL_FAILURE (countOnlyThePluginsCode (instance, pluginFunctions));

    parameters.oversampling->setValueNotifyingHost (1.0f);
    ASSERT_EQ (host::prepareInstance (instance, sampleRateHz, blockSize), 67);

    const auto started = std::chrono::steady_clock::now();
    const auto record = runSession (instance, parameters);
    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ (record.counts.allocations, 0) << "allocations or frees by the plug-in's code on the processing thread";
    EXPECT_EQ (record.counts.locks, 0) << "locks taken by the plug-in's code on the processing thread";
    EXPECT_EQ (record.nonFinite, 0) << "non-finite output samples";

    const auto switches = expectSwitchesClickFree (record);

    std::cout << "soak: " << soakSeconds << " s of audio at 48 kHz (" << record.totalBlocks << " blocks) in "
              << wallSeconds << " s; " << pluginFunctions
              << " plug-in functions watched; largest step ratio during a switch: character " << switches.character
              << "; factor " << switches.factor << "\n";
}

} // namespace
} // namespace torvex::testing

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    torvex::host::initialiseHostProcess();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
