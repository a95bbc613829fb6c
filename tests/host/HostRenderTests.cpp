#include "DemoSignal.h"
#include "HostTestSupport.h"
#include "Render.h"

#include "dsp/CharacterEngine.h"

namespace torvex::host::test
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int latencySamples = 67;
constexpr int tailSamples = 4800; // 0.1 s at 48 kHz

// The bundle runs the engine's block form, whose logarithms, powers and hyperbolic tangents are
// vector approximations; this test runs the same form from torvex_dsp, and both pick their
// kernels by the same check of this CPU. (The block form's agreement with the literal per-frame
// form, within 1e-5 of full scale on every instruction set, is the signal core's own test.) So
// the difference is the output stage alone: with mix 100 % and output 0 dB it computes
// d + engage * (gain * mixed - d), with gain and engage 1 and mixed the wet sample exactly, which
// leaves two roundings: of wet - d (below 4 here, at most 2^-23) and of the sum (below 2, at most
// 2^-24), together under 1.8e-7. The bundle flushes denormals and this test does not; a denormal
// is below 1.2e-38, far under that.
constexpr float engineTolerance = 2.0e-7f;

juce::AudioBuffer<float> expectedEngineOutput (const juce::AudioBuffer<float>& input, int outputLength)
{
    const auto channels = input.getNumChannels();
    CharacterEngine engine;
    const float amounts[] { 0.5f, 0.5f, 0.5f, 0.5f }; // every Amount at its default 50 %
    engine.prepare ({ sampleRate, channels, 1 }, cpuKernels()); // Warm, the engine's first character
    engine.setAmounts (amounts);
    engine.reset();

    juce::AudioBuffer<float> expected (channels, outputLength);

    for (int i = 0; i < outputLength; ++i)
    {
        float in[2] {};
        float out[2] {};

        for (int ch = 0; ch < channels; ++ch)
            in[ch] = i < input.getNumSamples() ? input.getSample (ch, i) : 0.0f;

        const float* const inputs[2] { in, in + 1 };
        float* const outputs[2] { out, out + 1 };
        engine.process (inputs, outputs, channels, 1);

        for (int ch = 0; ch < channels; ++ch)
            expected.setSample (ch, i, out[ch]);
    }

    return expected;
}

// Largest difference over samples [from, to) of every channel.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

struct RenderCase
{
    int channels;
    int blockSize;
};

class HostRenderAtOff : public HostedPlugin, public ::testing::WithParamInterface<RenderCase>
{
};

// At "Off" the wet path is the character engine at the host rate, delayed by the common latency;
// the bounce drops that latency again, so the rendered file is the engine's output sample for sample.
TEST_P (HostRenderAtOff, MatchesTheCharacterEngineSampleForSample)
{
    const auto [channels, blockSize] = GetParam();
    set ({ "oversampling=Off", "mix=100", "output=0" });

    const auto input = makeTestSignal (channels, 12000);
    juce::AudioBuffer<float> output;
    RenderReport report;
    RenderOptions options;
    options.blockSize = blockSize;
    const auto result = renderBuffer (instance(), input, sampleRate, options, output, report);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (report.latencySamples, latencySamples);
    EXPECT_EQ (report.tailSamples, tailSamples);
    ASSERT_EQ (output.getNumChannels(), channels);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples() + tailSamples);

    const auto expected = expectedEngineOutput (input, output.getNumSamples());
    EXPECT_LT (largestDifference (output, expected, 0, output.getNumSamples()), engineTolerance);
    // The engine changes the signal, so a pass-through render could not meet the bound above.
    EXPECT_GT (largestDifference (output, input, 0, input.getNumSamples()), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (BlockSizesAndChannels,
                          HostRenderAtOff,
                          ::testing::Values (RenderCase { 2, 512 },
                                             RenderCase { 1, 512 },
                                             RenderCase { 2, 37 },
                                             RenderCase { 2, 4096 },
                                             RenderCase { 1, 1 }),
                          [] (const ::testing::TestParamInfo<RenderCase>& caseInfo)
                          {
                              return std::string (caseInfo.param.channels == 1 ? "mono" : "stereo") + "_block" +
                                     std::to_string (caseInfo.param.blockSize);
                          });

struct BypassCase
{
    const char* label;
    bool bypassParameterOn;
    bool hostBypass;
    int exactFrom; // first output sample that equals the input exactly
};

// The bypass parameter set before preparing starts bypassed; the host's own bypass
// (processBlockBypassed) turns it on with the first block, so the 20 ms crossfade (960 samples
// at 48 kHz, started one latency before output sample 0) must end first.
constexpr BypassCase bypassCases[] {
    { "bypass parameter", true, false, 0 },
    { "host bypass", false, true, 960 - latencySamples },
};

TEST_F (HostedPlugin, BypassGivesTheInputBackAfterLatencyCompensation)
{
    ASSERT_NE (instance().getBypassParameter(), nullptr);
    EXPECT_EQ (instance().getBypassParameter()->getName (64), "Bypass");

    for (const auto& c : bypassCases)
    {
        SCOPED_TRACE (c.label);
        instance().getBypassParameter()->setValueNotifyingHost (c.bypassParameterOn ? 1.0f : 0.0f);
        set ({ "oversampling=16x", "mode=Dense", "amountDense=100" });

        const auto input = makeTestSignal (2, 9600);
        juce::AudioBuffer<float> output;
        RenderReport report;
        RenderOptions options;
        options.hostBypass = c.hostBypass;
        ASSERT_TRUE (renderBuffer (instance(), input, sampleRate, options, output, report).wasOk());

        // Bypassed, the output is the delayed dry copy itself: no arithmetic touches it.
        EXPECT_EQ (largestDifference (output, input, c.exactFrom, input.getNumSamples()), 0.0f);
        EXPECT_EQ (output.getMagnitude (input.getNumSamples(), tailSamples), 0.0f) << "tail after the input";

        if (c.exactFrom > 0)
        {
            EXPECT_GT (largestDifference (output, input, 0, c.exactFrom), 0.01f)
                << "the crossfade starts from the processed signal";
        }
    }
}

TEST (HostDemoSignal, IsDeterministicStereoAndPeaksAtMinusOneDb)
{
    const auto first = makeDemoSignal (sampleRate, 2.0);
    const auto second = makeDemoSignal (sampleRate, 2.0);
    ASSERT_EQ (first.getNumChannels(), 2);
    ASSERT_EQ (first.getNumSamples(), 96000);
    EXPECT_EQ (largestDifference (first, second, 0, first.getNumSamples()), 0.0f);
    // 0.89 is -1.012 dBFS; 0.02 dB covers that rounding.
    EXPECT_NEAR (decibelsFromGain (first.getMagnitude (0, first.getNumSamples())), -1.0f, 0.02f);

    float sideDifference = 0.0f;
    for (int i = 0; i < first.getNumSamples(); ++i)
        sideDifference = std::max (sideDifference, std::abs (first.getSample (0, i) - first.getSample (1, i)));

    EXPECT_GT (sideDifference, 0.01f) << "the demo is real stereo";
}

} // namespace
} // namespace torvex::host::test
