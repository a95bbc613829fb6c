// The signal path at rest: after enough digital silence a silent block is left as it came, and the
// path wakes on the first block that holds anything else, sounding exactly as a path that was never
// played. Which blocks were processed is seen through kernels that count their calls.

#include "dsp/EngineTestSupport.h"
#include "dsp/SignalPathTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace torvex::testing
{
namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// The slowest detector release (Warm's and Dense's low band).
constexpr double longestReleaseSeconds = 0.17;
// A band level of 2 (noise at 0.9 splits into bands up to about that) falls to the smallest normal
// float, where the release flushes it to 0, in ln (2 / 1.18e-38) = 88 time constants.
constexpr double restAfterSeconds = 88.0 * longestReleaseSeconds + 0.1;
constexpr int pathFadeBlocks = 1920 / blockSize + 1; // the 40 ms factor crossfade at 48 kHz

using Path = ProductPath;

Path& preparedAt (Path& path, const PathSettings& settings)
{
    path.prepare ({ rate, 2, blockSize });
    path.reset (settings);
    return path;
}

// Processes the block [start, start + blockSize) of audio in place and returns the kernel calls it made.
int processBlock (Path& path, CountingKernels& counting, StereoSamples& audio, int start, const PathSettings& settings)
{
    DenormalsOff denormalsOff;
    counting.takeCalls();
    float* const block[] = { audio.channel[0].data() + start, audio.channel[1].data() + start };
    path.process (block, blockSize, settings);
    return counting.takeCalls();
}

// Silent blocks until one calls no kernel; the number of blocks processed before it, or -1.
int blocksUntilRest (Path& path, CountingKernels& counting, const PathSettings& settings, int maxBlocks)
{
    StereoSamples silence (blockSize);

    for (int b = 0; b < maxBlocks; ++b)
    {
        silence.clear();

        if (processBlock (path, counting, silence, 0, settings) == 0)
            return b;
    }

    return -1;
}

struct RestCase
{
    const char* name;
    int character;
    int choice;
};

const RestCase restCases[] = {
    { "WarmOff", Warm, 0 },
    { "PunchTimes4", Punch, 1 },
    { "AirTimes8", Air, 2 },
    { "DenseTimes16", Dense, 3 },
};

class EveryRestCase : public ::testing::TestWithParam<RestCase>
{
};

INSTANTIATE_TEST_SUITE_P (SignalPath,
                          EveryRestCase,
                          ::testing::ValuesIn (restCases),
                          [] (const auto& param) { return std::string (param.param.name); });

// Loud noise, then silence: the path comes to rest once its slowest detector has released to 0,
// stays there leaving every silent block as exact zeros, and wakes on a block whose first sample
// is silent. From the wake on its output is bit for bit that of a path prepared afresh, so nothing
// of the music was left in it when it began to rest.
TEST_P (EveryRestCase, RestsAfterSilenceAndWakesAsAFreshPath)
{
    const auto settings = fullAmount (GetParam().character, GetParam().choice);
    CountingKernels counting (cpuKernels());
    Path played { counting.kernels() };
    Path fresh { counting.kernels() };
    preparedAt (played, settings);

    auto music = stereoNoise (96 * blockSize, 0.9f, 3);

    for (int start = 0; start < music.size(); start += blockSize)
        ASSERT_GT (processBlock (played, counting, music, start, settings), 0);

    const auto maxBlocks = static_cast<int> (restAfterSeconds * rate / blockSize);
    const auto busyBlocks = blocksUntilRest (played, counting, settings, maxBlocks);
    ASSERT_GE (busyBlocks, 0) << "not at rest after " << restAfterSeconds << " s of silence";
    RecordProperty ("secondsToRest", std::to_string (busyBlocks * blockSize / rate));

    StereoSamples silence (blockSize);

    for (int b = 0; b < 100; ++b)
    {
        silence.clear();
        ASSERT_EQ (processBlock (played, counting, silence, 0, settings), 0) << "silent block " << b;

        for (const auto& channel : silence.channel)
            for (const auto sample : channel)
                ASSERT_TRUE (isPositiveZero (sample));
    }

    preparedAt (fresh, settings);
    auto wake = stereoNoise (40 * blockSize, 0.5f, 9);
    std::fill (wake.channel[0].begin(), wake.channel[0].begin() + 100, 0.0f);
    auto wakeFresh = wake;

    for (int start = 0; start < wake.size(); start += blockSize)
    {
        ASSERT_GT (processBlock (played, counting, wake, start, settings), 0);
        processBlock (fresh, counting, wakeFresh, start, settings);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < wake.size(); ++i)
            ASSERT_EQ (wake.channel[ch][static_cast<size_t> (i)], wakeFresh.channel[ch][static_cast<size_t> (i)])
                << "channel " << ch << ", sample " << i;
}

// Nothing but +0.0 in every channel is silence: a block holding any other value in one sample of
// one channel is processed whole, however small the value, whether or not arithmetic would see it
// (a subnormal, -0.0) and whether or not the input cleaning would clear it (NaN).
TEST (SignalPath, OnlyExactZerosInEveryChannelLetARestingPathSkipABlock)
{
    struct Probe
    {
        const char* name;
        std::function<float (int)> sample; // the probe's value at each sample of the block
    };

    std::mt19937 generator (11);
    std::uniform_int_distribution<int> ditherSteps (-1, 1);
    std::uniform_real_distribution<float> noise (-1.0e-15f, 1.0e-15f);
    const auto onlyAt = [] (int i, float value) { return i == 137 ? value : 0.0f; };

    const Probe probes[] = {
        { "subnormal", [&] (int i) { return onlyAt (i, 7.0f * std::numeric_limits<float>::denorm_min()); } },
        { "negative zero", [&] (int i) { return onlyAt (i, -0.0f); } },
        { "NaN", [&] (int i) { return onlyAt (i, std::numeric_limits<float>::quiet_NaN()); } },
        { "DC offset at -120 dBFS", [] (int) { return 1.0e-6f; } },
        { "noise at -300 dBFS", [&] (int) { return noise (generator); } },
        { "24-bit dither", [&] (int) { return static_cast<float> (ditherSteps (generator)) / 8388608.0f; } },
    };

    CountingKernels counting (cpuKernels());

    for (const auto& probe : probes)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (std::string (probe.name) + " in channel " + std::to_string (channel));
            const auto settings = fullAmount (Warm, 1);
            Path path { counting.kernels() };
            preparedAt (path, settings);

            StereoSamples block (blockSize);
            ASSERT_EQ (processBlock (path, counting, block, 0, settings), 0) << "a prepared path is at rest";

            for (int i = 0; i < blockSize; ++i)
                block.channel[channel][static_cast<size_t> (i)] = probe.sample (i);

            EXPECT_GT (processBlock (path, counting, block, 0, settings), 0);
        }
    }
}

// A change of any setting at rest starts a ramp or a crossfade, which is not rest: the silent blocks
// it lasts are processed, the path rests again once it is over, and from then on it sounds bit for
// bit like a path prepared at the new settings.
TEST (SignalPath, SettingsChangedAtRestTakeEffect)
{
    struct Change
    {
        const char* name;
        std::function<void (PathSettings&)> apply;
    };

    const Change changes[] = {
        { "Amount", [] (PathSettings& s) { s.amounts[Warm] = 0.3f; } },
        { "character", [] (PathSettings& s) { s.character = Air; } },
        { "Dry/Wet", [] (PathSettings& s) { s.mix = 0.9f; } },
        { "Output", [] (PathSettings& s) { s.outputGain = 0.5f; } },
        { "Bypass", [] (PathSettings& s) { s.engaged = false; } },
        { "factor", [] (PathSettings& s) { s.choice = 3; } },
    };

    CountingKernels counting (cpuKernels());

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        auto settings = fullAmount (Warm, 1);
        Path path { counting.kernels() };
        preparedAt (path, settings);
        ASSERT_EQ (blocksUntilRest (path, counting, settings, 1), 0);

        change.apply (settings);
        const auto busyBlocks = blocksUntilRest (path, counting, settings, 4 * pathFadeBlocks);
        EXPECT_GE (busyBlocks, 1) << "the change started no ramp";
        EXPECT_LE (busyBlocks, pathFadeBlocks + 1);

        Path fresh { counting.kernels() };
        preparedAt (fresh, settings);
        auto music = stereoNoise (20 * blockSize, 0.7f, 4);
        auto musicFresh = music;

        for (int start = 0; start < music.size(); start += blockSize)
        {
            processBlock (path, counting, music, start, settings);
            processBlock (fresh, counting, musicFresh, start, settings);
        }

        EXPECT_EQ (music.channel[0], musicFresh.channel[0]);
        EXPECT_EQ (music.channel[1], musicFresh.channel[1]);
    }
}

} // namespace
} // namespace torvex::testing
