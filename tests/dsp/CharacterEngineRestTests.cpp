// The engine's rest: after enough silence processing more silence puts out exact zeros and leaves
// every byte of the engine as it was, and isAtRest() says so from the first block that gets there.

#include "dsp/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace torvex::testing
{
namespace
{

constexpr int blockSize = 512;
// The slowest release, 170 ms, takes 88 time constants to bring a band level of 2 down to the
// smallest normal float, where it is flushed to zero.
constexpr double restWithinSeconds = 88.0 * 0.17 + 0.1;

bool sameBytes (const CharacterEngine& a, const CharacterEngine& b)
{
    return std::memcmp (&a, &b, sizeof (CharacterEngine)) == 0;
}

// Processes one block of the given channels' samples in place; returns whether all came out +0.0.
bool processSilence (CharacterEngine& engine, int numChannels, int numFrames)
{
    std::vector<float> left (static_cast<size_t> (numFrames), 0.0f), right (left);
    float* channels[] = { left.data(), right.data() };
    engine.process (channels, channels, numChannels, numFrames);

    for (const auto& channel : { left, right })
        for (const auto sample : channel)
            if (std::memcmp (&sample, "\0\0\0\0", sizeof (float)) != 0)
                return false;

    return true;
}

struct RestCase
{
    const char* name;
    double rate;
    int character;
    int numChannels;
};

class EngineRest : public ::testing::TestWithParam<RestCase>
{
};

INSTANTIATE_TEST_SUITE_P (CharacterEngine,
                          EngineRest,
                          ::testing::Values (RestCase { "WarmStereoAt48k", 48000.0, Warm, 2 },
                                             RestCase { "DenseStereoAt768k", 768000.0, Dense, 2 },
                                             RestCase { "PunchMonoAt192k", 192000.0, Punch, 1 }),
                          [] (const auto& param) { return std::string (param.param.name); });

// Loud noise at full Amount, then silence. The engine is copied at rest (it is a plain value) and
// the copy processes silent blocks of several lengths: it puts out +0.0 and its bytes do not move.
// One block short of rest the engine is not at rest: that silent block still changed it.
TEST_P (EngineRest, SilenceAtRestChangesNoByteAndPutsOutExactZeros)
{
    const auto& param = GetParam();
    DenormalsOff denormalsOff;
    const Amounts amounts { 1.0f, 1.0f, 1.0f, 1.0f };
    CharacterEngine engine;
    testing::prepareAt (engine, param.rate, param.character, amounts.data(), cpuKernels());

    std::mt19937 generator (2);
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };

    for (int b = 0; b < static_cast<int> (0.2 * param.rate / blockSize); ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] = noise (generator);

        engine.process (channels, channels, param.numChannels, blockSize);
    }

    ASSERT_FALSE (engine.isAtRest());
    const auto maxBlocks = static_cast<int> (restWithinSeconds * param.rate / blockSize);
    auto beforeRest = engine;
    int blocks = 0;

    for (; blocks < maxBlocks && ! engine.isAtRest(); ++blocks)
    {
        beforeRest = engine;
        processSilence (engine, param.numChannels, blockSize);
    }

    ASSERT_TRUE (engine.isAtRest()) << "not at rest after " << restWithinSeconds << " s of silence";
    RecordProperty ("secondsToRest", std::to_string (blocks * blockSize / param.rate));

    auto copy = engine;

    for (const auto length : { 1, 37, blockSize, 128, 3 * blockSize + 5 })
    {
        EXPECT_TRUE (processSilence (copy, param.numChannels, length)) << length << " frames";
        EXPECT_TRUE (sameBytes (copy, engine)) << length << " frames";
    }

    EXPECT_FALSE (beforeRest.isAtRest());
    EXPECT_FALSE (sameBytes (beforeRest, engine)) << "rest was reached a block before it was recognised";
    processSilence (beforeRest, param.numChannels, blockSize);
    EXPECT_TRUE (sameBytes (beforeRest, engine));
}

// A ramp is not rest: an Amount or character change at rest moves state even in silence.
TEST (CharacterEngineRest, ARampIsNotRest)
{
    DenormalsOff denormalsOff;
    const Amounts amounts { 1.0f, 1.0f, 1.0f, 1.0f };
    CharacterEngine engine;
    testing::prepareAt (engine, 48000.0, Warm, amounts.data(), cpuKernels());
    ASSERT_TRUE (engine.isAtRest());

    auto amountChanged = engine;
    const Amounts lower { 0.5f, 1.0f, 1.0f, 1.0f };
    amountChanged.setAmounts (lower.data());
    auto characterChanged = engine;
    characterChanged.setCharacter (Air);

    for (auto* changed : { &amountChanged, &characterChanged })
    {
        EXPECT_FALSE (changed->isAtRest());
        processSilence (*changed, 2, 48000 / 10);
        EXPECT_TRUE (changed->isAtRest()) << "the 20 and 30 ms ramps are over after 100 ms";
    }
}

} // namespace
} // namespace torvex::testing
