// The signal path at rest beside its literal form (the rest itself is tested in the DSP runner,
// tests/dsp/SignalPathRestTests.cpp): a silent channel never makes the path skip the other one.
// Which blocks were processed is seen through kernels that count their calls.

#include "ProcessorHarness.h"
#include "dsp/OversamplingPath.h"
#include "dsp/SignalPath.h"
#include "reference/LiteralPath.h"
#include "support/CountingKernels.h"

#include <gtest/gtest.h>

namespace torvex::testing
{
namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

using Path = SignalPath<OversamplingPath>;

// Processes the block [start, start + blockSize) of audio in place and returns the kernel calls it made.
int processBlock (
    Path& path, CountingKernels& counting, juce::AudioBuffer<float>& audio, int start, const PathSettings& settings)
{
    juce::ScopedNoDenormals noDenormals;
    counting.takeCalls();
    juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, blockSize);
    path.process (block.getArrayOfWritePointers(), blockSize, settings);
    return counting.takeCalls();
}

// Music in one channel and silence in the other, from rest: the music is processed as the literal
// form processes it, within the literal-form tolerance, and the silent channel comes out silent.
TEST (SignalPath, SilenceInOneChannelSkipsNothingInTheOther)
{
    ProcessorHarness settingsSource;
    settingsSource.set (ParameterIds::oversampling, 1.0f);
    settingsSource.set (ParameterIds::amount, 100.0f);
    const auto settings = settingsSource.processor.readSettings (false);

    CountingKernels counting (cpuKernels());
    Path path { counting.kernels() };
    path.prepare ({ rate, 2, blockSize });
    path.reset (settings);
    reference::LiteralSignalPath literal;
    literal.prepare (settingsSource.processor, rate, 2, blockSize);

    auto input = makeSine (2, 40 * blockSize, 0.8f, 220.0, rate);
    input.clear (0, 0, input.getNumSamples());
    auto expected = input;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        ASSERT_GT (processBlock (path, counting, input, start, settings), 0);
        auto block = slice (expected, start, blockSize);
        literal.process (settingsSource.processor, block);
        expected.copyFrom (1, start, block, 1, 0, blockSize);
    }

    EXPECT_LE (maxDifference (input, 0, expected, 0, input.getNumSamples()), 1.0e-5f);
    EXPECT_EQ (input.getMagnitude (0, 0, input.getNumSamples()), 0.0f);
}

} // namespace
} // namespace torvex::testing
