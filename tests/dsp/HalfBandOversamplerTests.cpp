// The oversampler and its filter design, on every instruction set the machine can run: the design's
// half-band shape and response, a tone up and down again coming out as itself the latency later,
// and the same output whatever the host's block lengths and the set. That the design and the
// filtering are JUCE's own to the bit is checked where JUCE is linked (tests/processor).

#include "dsp/HalfBandDesign.h"
#include "dsp/HalfBandOversampler.h"
#include "support/InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace torvex
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// |H (e^(j 2 pi f))| in dB, f a fraction of the filter's sample rate.
double responseDb (const std::vector<float>& taps, double frequency)
{
    std::complex<double> sum = 0.0;

    for (size_t k = 0; k < taps.size(); ++k)
        sum += static_cast<double> (taps[k]) * std::polar (1.0, -2.0 * pi * frequency * static_cast<double> (k));

    return 20.0 * std::log10 (std::abs (sum));
}

struct FilterCase
{
    float transitionWidth;
    float stopbandDb;
};

// A half-band filter: odd length 4m + 3, symmetric, 0.5 at the centre and 0 at every even distance
// from it, so the polyphase form may skip those taps; unity gain in the pass band and close to the
// asked-for attenuation beyond the transition band, centred on a quarter of the rate.
TEST (HalfBandDesign, EveryStageIsAHalfBandFilterWithTheAskedForResponse)
{
    // The product's stages' filters (see StagesFollowTheOversamplersTable).
    const FilterCase cases[] = { { 0.05f, -90.0f }, { 0.06f, -75.0f }, { 0.1f, -80.0f }, { 0.12f, -65.0f },
                                 { 0.1f, -70.0f },  { 0.12f, -55.0f }, { 0.1f, -60.0f }, { 0.12f, -45.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.transitionWidth) + " wide, " + std::to_string (c.stopbandDb) + " dB");
        const auto taps = designHalfBandEquiripple (c.transitionWidth, c.stopbandDb);
        const auto length = static_cast<int> (taps.size());
        const auto centre = length / 2;
        ASSERT_EQ (length % 4, 3);
        EXPECT_EQ (taps[static_cast<size_t> (centre)], 0.5f);

        for (int k = 0; k < length; ++k)
        {
            EXPECT_EQ (taps[static_cast<size_t> (k)], taps[static_cast<size_t> (length - 1 - k)]) << "tap " << k;

            if (k != centre && (k - centre) % 2 == 0)
            {
                EXPECT_EQ (taps[static_cast<size_t> (k)], 0.0f) << "tap " << k;
            }
        }

        const auto passbandEdge = 0.25 - c.transitionWidth / 2.0;
        const auto stopbandEdge = 0.25 + c.transitionWidth / 2.0;
        auto passbandDeviationDb = 0.0, stopbandPeakDb = -400.0;

        for (int i = 0; i <= 400; ++i)
        {
            passbandDeviationDb =
                std::max (passbandDeviationDb, std::fabs (responseDb (taps, passbandEdge * i / 400.0)));
            stopbandPeakDb =
                std::max (stopbandPeakDb, responseDb (taps, stopbandEdge + (0.5 - stopbandEdge) * i / 400.0));
        }

        // The closed-form design only approximates the equiripple optimum: its pass band stays
        // within 0.1 dB of unity and its stop band within 6 dB of the attenuation asked for
        // (0.073 dB and 5.3 dB at worst among these filters); a wrong tap misses both by far.
        EXPECT_LT (passbandDeviationDb, 0.1);
        EXPECT_LT (stopbandPeakDb, c.stopbandDb + 6.0);
        RecordProperty ("stopband" + std::to_string (c.stopbandDb), std::to_string (stopbandPeakDb));
    }
}

// The product's stages: the first twice as steep as the rest, each later stage 10 dB less
// attenuation, up filters steeper than down filters.
TEST (HalfBandDesign, StagesFollowTheOversamplersTable)
{
    const auto stages = designHalfBandStages (4);
    ASSERT_EQ (stages.size(), 4u);

    for (size_t s = 0; s < stages.size(); ++s)
    {
        const auto steepness = s == 0 ? 0.5f : 1.0f;
        EXPECT_EQ (stages[s].up, designHalfBandEquiripple (0.10f * steepness, -90.0f + 10.0f * static_cast<float> (s)));
        EXPECT_EQ (stages[s].down,
                   designHalfBandEquiripple (0.12f * steepness, -75.0f + 10.0f * static_cast<float> (s)));
    }

    EXPECT_TRUE (designHalfBandStages (0).empty());
}

using HalfBandOversampling = testing::InstructionSetFixture;

std::vector<float> tone (int numSamples, double cyclesPerSample, int channel)
{
    std::vector<float> samples (static_cast<size_t> (numSamples));

    for (int n = 0; n < numSamples; ++n)
        samples[static_cast<size_t> (n)] =
            static_cast<float> (0.5 * std::sin (2.0 * pi * cyclesPerSample * n + 0.7 * channel));

    return samples;
}

// Up and down again through every stage count, in host blocks of changing length and one reset:
// a tone in the pass band comes out as itself, getLatencySamples() later.
TEST_P (HalfBandOversampling, UpAndDownGivesTheToneBackTheLatencyLater)
{
    constexpr int maxBlock = 300;
    constexpr int total = 6000;
    constexpr double cyclesPerSample = 1000.0 / 48000.0;

    for (int numStages = 1; numStages <= 4; ++numStages)
    {
        SCOPED_TRACE (std::to_string (numStages) + " stages");
        HalfBandOversampler oversampler;
        oversampler.prepare ({ 48000.0, 2, maxBlock }, designHalfBandStages (numStages), kernels());
        ASSERT_EQ (oversampler.getFactor(), 1 << numStages);
        const auto latency = oversampler.getLatencySamples();

        const std::vector<float> input[2] = { tone (total, cyclesPerSample, 0), tone (total, cyclesPerSample, 1) };
        std::vector<float> output[2] = { input[0], input[1] };
        int start = 0;

        for (int b = 0; start < total; ++b)
        {
            if (b == 3)
            {
                oversampler.reset();
                std::fill (output[0].begin(), output[0].begin() + start, 0.0f);
                std::fill (output[1].begin(), output[1].begin() + start, 0.0f);
            }

            const auto length = std::min ((b * 37) % maxBlock + 1, total - start);
            float* const block[2] = { output[0].data() + start, output[1].data() + start };
            oversampler.processUp (block, length);
            oversampler.processDown (block, length);
            start += length;
        }

        // Compared once the filters have filled after the reset (the third block ends by 111).
        auto largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 2000; n < total; ++n)
                largest = std::max (
                    largest,
                    std::fabs (output[ch][static_cast<size_t> (n)] - input[ch][static_cast<size_t> (n - latency)]));

        // What the pass band's ripple and the fractional delay's phase error at 1 kHz leave: 2.3e-3
        // of a 0.5 tone through four stages, far below a sample's misalignment (0.065 here).
        EXPECT_LT (largest, 5.0e-3f);
        RecordProperty ("difference" + std::to_string (numStages), std::to_string (largest));
    }
}

// The output depends on the samples alone: one block at a time of the largest size or blocks of
// every length give the same samples, and every set gives the portable set's, bit for bit (the
// same products summed in the same order).
TEST_P (HalfBandOversampling, BlockLengthsAndInstructionSetsGiveTheSameSamples)
{
    constexpr int maxBlock = 256;
    constexpr int total = 4000;
    const auto input = tone (total, 0.31, 0);

    for (int numStages = 1; numStages <= 4; ++numStages)
    {
        SCOPED_TRACE (std::to_string (numStages) + " stages");
        const auto designs = designHalfBandStages (numStages);
        const auto factor = 1 << numStages;

        const auto run = [&] (const SimdKernels& kernelSet, bool changingLengths)
        {
            HalfBandOversampler oversampler;
            oversampler.prepare ({ 48000.0, 1, maxBlock }, designs, kernelSet);
            std::vector<float> up, down (input);
            int start = 0;

            for (int b = 0; start < total; ++b)
            {
                const auto length = std::min (changingLengths ? (b * 53) % maxBlock + 1 : maxBlock, total - start);
                float* const block[1] = { down.data() + start };
                oversampler.processUp (block, length);
                const auto* oversampled = oversampler.getOversampled()[0];
                up.insert (up.end(), oversampled, oversampled + length * factor);
                oversampler.processDown (block, length);
                start += length;
            }

            return std::make_pair (up, down);
        };

        const auto whole = run (kernels(), false);
        EXPECT_EQ (run (kernels(), true), whole);
        EXPECT_EQ (run (kernelsFor (InstructionSet::portable), true), whole);
    }
}

// After a tone and enough silence the oversampler is at rest, and at rest it is as good as new: a
// copy of it and a freshly prepared one give the same samples, bit for bit, for the same burst.
// With the tone's last samples still in its history it is not at rest.
TEST_P (HalfBandOversampling, AtRestAfterSilenceItSoundsAsFreshlyPrepared)
{
    constexpr int blockSize = 64;

    for (int numStages = 1; numStages <= 4; ++numStages)
    {
        SCOPED_TRACE (std::to_string (numStages) + " stages");
        const auto designs = designHalfBandStages (numStages);
        HalfBandOversampler played;
        played.prepare ({ 48000.0, 2, blockSize }, designs, kernels());
        ASSERT_TRUE (played.isAtRest());

        const auto runBlock = [] (HalfBandOversampler& oversampler, std::vector<float> samples)
        {
            auto other = samples;
            float* const block[2] = { samples.data(), other.data() };
            oversampler.processUp (block, blockSize);
            oversampler.processDown (block, blockSize);
            samples.insert (samples.end(), other.begin(), other.end());
            return samples;
        };

        runBlock (played, tone (blockSize, 0.13, 0));
        EXPECT_FALSE (played.isAtRest());

        for (int b = 0; b < 10 && ! played.isAtRest(); ++b)
            runBlock (played, std::vector<float> (blockSize, 0.0f));

        ASSERT_TRUE (played.isAtRest()) << "the filters and the fractional delay die out within 640 samples";

        auto copy = played;
        HalfBandOversampler fresh;
        fresh.prepare ({ 48000.0, 2, blockSize }, designs, kernels());
        const auto burst = tone (blockSize, 0.29, 1);
        EXPECT_EQ (runBlock (copy, burst), runBlock (fresh, burst));
    }
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          HalfBandOversampling,
                          ::testing::ValuesIn (testing::everyInstructionSet),
                          testing::instructionSetTestName);

} // namespace
} // namespace torvex
