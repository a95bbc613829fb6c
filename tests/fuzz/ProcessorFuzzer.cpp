// The processor under arbitrary host habits: prepare calls at any rate from 8 kHz to 384 kHz with
// any block size from 1 to 8192, mono and stereo, blocks shorter and longer than prepared,
// parameter changes, host bypass, resets, and input holding NaN, infinities, denormals and huge
// values. Once prepared, every output sample is finite and the meters stay finite and non-negative.

#include "FuzzJuceHost.h"
#include "processor/TorvexProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
using torvex::TorvexProcessor;

constexpr double minRateHz = 8000.0;
constexpr double maxRateHz = 384000.0;
constexpr int maxPreparedBlock = 8192;
// Samples processed per input, so one input costs milliseconds and the fuzzer explores widely.
constexpr int sampleBudget = 1 << 13;

void fail (const char* what, double value)
{
    std::fprintf (stderr, "processor fuzzer: %s (%g)\n", what, value);
    std::abort();
}

float nextSample (FuzzedDataProvider& input)
{
    constexpr float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::denorm_min(),
                                   -1.0e-40f,
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   5.0e6f,
                                   1.0f,
                                   0.0f };

    if (input.ConsumeBool())
        return input.PickValueInArray (specials);

    return input.ConsumeFloatingPointInRange (-2.0f, 2.0f);
}

void checkMeters (TorvexProcessor& processor)
{
    for (auto* meter : { &processor.inputMeter, &processor.outputMeter, &processor.gainReductionMeter })
    {
        const auto value = meter->exchange (0.0f);

        if (! std::isfinite (value) || value < 0.0f)
            fail ("meter not finite or negative", value);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    TorvexProcessor processor;
    juce::MidiBuffer midi;
    auto prepared = false;
    auto preparedBlock = 0;
    auto budget = sampleBudget;

    while (input.remaining_bytes() > 0 && budget > 0)
    {
        switch (input.ConsumeIntegralInRange (0, 4))
        {
        case 0:
        {
            const auto layout = input.ConsumeBool() ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            processor.setBusesLayout ({ { layout }, { layout } });
            const auto rate = input.ConsumeFloatingPointInRange (minRateHz, maxRateHz);
            preparedBlock = input.ConsumeIntegralInRange (1, maxPreparedBlock);
            processor.prepareToPlay (rate, preparedBlock);
            prepared = true;
            break;
        }

        case 1:
        {
            auto* parameter = processor.getParameters()[input.ConsumeIntegralInRange (0, 8)];
            parameter->setValueNotifyingHost (input.ConsumeProbability<float>());
            break;
        }

        case 2:
            processor.reset();
            break;

        case 3:
        case 4:
        {
            // Up to twice the prepared size and a bit, so the chunking is exercised too.
            const auto limit = juce::jmin (budget, prepared ? 2 * preparedBlock + 3 : 64);
            const auto length = input.ConsumeIntegralInRange (0, limit);
            const auto channels = processor.getTotalNumInputChannels() + (input.ConsumeBool() ? 1 : 0);
            juce::AudioBuffer<float> buffer (channels, length);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, nextSample (input));

            if (input.ConsumeBool())
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            budget -= juce::jmax (1, length);

            // Before the first prepare a block passes through as it came, NaN included.
            if (! prepared)
                break;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        fail ("non-finite output sample", static_cast<double> (buffer.getSample (ch, i)));

            checkMeters (processor);
            break;
        }

        default:
            break;
        }
    }

    return 0;
}
