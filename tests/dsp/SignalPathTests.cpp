// The signal path and its oversampling paths on their own, as the core runs them: each path
// prepares and resets what it owns, and the whole path reports the slowest path's latency and holds
// the dry signal to it.

#include "dsp/EngineTestSupport.h"
#include "dsp/SignalPathTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace torvex::testing
{
namespace
{

// The 16x path's oversampler latency, which every other path is padded to.
constexpr int slowestPathLatency = 67;

// A path prepared for a choice runs its engine at that choice's rate: its coefficients are those of
// an engine prepared at the host's rate times the factor. After music, reset() leaves it at rest and
// sounding bit for bit as a path just prepared.
TEST (OversamplingPath, PreparesItsEngineAtItsOwnRateAndResetsEverythingItHolds)
{
    constexpr int blockSize = 256;

    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (size_t choice = 0; choice < numOversamplingChoices; ++choice)
        {
            SCOPED_TRACE (std::string (oversamplingChoices[choice].name) + " at " + std::to_string (rate));
            const ProcessSpec spec { rate, 2, blockSize };
            OversamplingPath played, fresh;
            played.prepare (spec, choice, cpuKernels());
            fresh.prepare (spec, choice, cpuKernels());
            ASSERT_EQ (played.oversampler.getFactor(), oversamplingFactor (choice));

            CharacterEngine atItsRate;
            atItsRate.prepare ({ rate * oversamplingFactor (choice), 2, blockSize }, cpuKernels());

            for (int i = 0; i < numCharacters; ++i)
            {
                for (int j = 0; j < numBands; ++j)
                {
                    EXPECT_EQ (played.engine.attackCoef[i][j], atItsRate.attackCoef[i][j]);
                    EXPECT_EQ (played.engine.releaseCoef[i][j], atItsRate.releaseCoef[i][j]);
                }

                EXPECT_EQ (played.engine.characterWeight[i].rampSamples, atItsRate.characterWeight[i].rampSamples);
            }

            EXPECT_EQ (played.engine.channels[0].lowCoef, atItsRate.channels[0].lowCoef);

            const float amounts[numCharacters] = { 1.0f, 0.5f, 0.5f, 0.5f };

            for (auto* path : { &played, &fresh })
            {
                path->follow (Warm, amounts);
                path->reset();
            }

            DenormalsOff denormalsOff;
            auto music = stereoNoise (4 * blockSize, 0.9f, 5);

            for (int start = 0; start < music.size(); start += blockSize)
            {
                const float* in[] = { music.channel[0].data() + start, music.channel[1].data() + start };
                StereoSamples out (blockSize);
                played.process (
                    in, std::array<float*, 2> { out.channel[0].data(), out.channel[1].data() }.data(), blockSize);
            }

            ASSERT_FALSE (played.isAtRest());
            played.reset();
            EXPECT_TRUE (played.isAtRest());

            const auto probe = stereoNoise (blockSize, 0.5f, 8);
            StereoSamples fromPlayed (blockSize), fromFresh (blockSize);
            const float* in[] = { probe.channel[0].data(), probe.channel[1].data() };
            float* playedOut[] = { fromPlayed.channel[0].data(), fromPlayed.channel[1].data() };
            float* freshOut[] = { fromFresh.channel[0].data(), fromFresh.channel[1].data() };
            EXPECT_EQ (played.process (in, playedOut, blockSize), fresh.process (in, freshOut, blockSize));
            EXPECT_EQ (fromPlayed.channel[0], fromFresh.channel[0]);
            EXPECT_EQ (fromPlayed.channel[1], fromFresh.channel[1]);
        }
    }
}

// Whatever the rate, the layout and the block size, the latency is the slowest path's, and at
// Dry/Wet 0 an impulse comes out unchanged exactly that many samples later, in every channel.
TEST (SignalPath, ReportsTheSlowestPathsLatencyAndHoldsTheDrySignalToIt)
{
    struct Case
    {
        double rate;
        int channels;
        int blockSize;
    };

    for (const auto c : { Case { 44100.0, 2, 512 }, Case { 96000.0, 1, 1 }, Case { 192000.0, 2, 37 } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.channels) + " channels, blocks of " +
                      std::to_string (c.blockSize));
        ProductPath path { cpuKernels() };
        path.prepare ({ c.rate, c.channels, c.blockSize });
        ASSERT_EQ (path.getLatencySamples(), slowestPathLatency);
        ASSERT_EQ (path.getPreparedChannels(), c.channels);

        PathSettings settings = fullAmount (Dense, 3);
        settings.mix = 0.0f;
        path.reset (settings);

        constexpr int total = 300;
        StereoSamples audio (total);
        audio.channel[0][3] = 0.5f;
        audio.channel[1][3] = -0.25f;

        DenormalsOff denormalsOff;

        for (int start = 0; start < total; start += c.blockSize)
        {
            float* block[] = { audio.channel[0].data() + start, audio.channel[1].data() + start };
            path.process (block, std::min (c.blockSize, total - start), settings);
        }

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (audio.channel[ch][static_cast<size_t> (i)],
                           i == 3 + slowestPathLatency ? (ch == 0 ? 0.5f : -0.25f) : 0.0f)
                    << "channel " << ch << ", sample " << i;
    }
}

} // namespace
} // namespace torvex::testing
