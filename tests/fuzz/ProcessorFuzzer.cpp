// The processor under a host's call orders: prepare and release at other rates and block sizes, bus
// layouts switched between mono and stereo, a saved state (as saved or damaged) set between blocks,
// parameter changes, resets, host bypass, and blocks of 0 frames, 1 frame and longer than prepared,
// holding NaN, infinities, denormals and huge values. Once prepared, every output sample is finite
// and the meters stay finite and non-negative.
//
// An input is read front to back, one byte at a time (past the end every byte reads 0):
//   start:   layout (even: mono, odd: stereo), rate (% 8 into startRatesHz), block (% 8 into
//            startBlocks; 0 leaves the processor unprepared)
//   then operations until the input or its frame budget ends, each chosen by its first byte % 32:
//   0-13, 28-31 block: length (2 bytes, little-endian, % (limit + 1): up to twice the prepared size
//                    and 3, 64 before any prepare, within the frame budget), flags (bit 0: the host's
//                    processBlockBypassed; bits 1-7 % 3: the buffer has the layout's channel count,
//                    one more, one fewer), signal (% 6, see fillBlock), signal argument
//   14-22 parameter: index (% 9, host order), normalised value (/ 255)
//   23 reset
//   24 state:        mode (% 4: as saved, one byte overwritten, cut short, one saved value
//                    replaced), position (2 bytes), value; at most maxStatesPerInput
//   25 layout:       % 3: mono, stereo, or quadraphonic (which the processor refuses)
//   26 prepare:      rate (below 16: startRatesHz[% 8], else 8 kHz to 384 kHz on a log scale),
//                    block (below 240: 1 + byte % 160, else largeBlocks[byte - 240]); at the current
//                    layout; at most maxPreparesPerInput
//   27 release
// Operations past a limit are read and skipped.
// tests/fuzz/make-processor-seeds.py writes the seeds in corpus/processor in this format.
//
// An execution is cheap because processors are pooled by start configuration: a processor is built
// and prepared once, and every input begins with the start layout, the parameters set to their
// defaults through the parameters and reset(), which is where a new processor starts too, so the
// first use of a pooled processor (a crash input run alone) behaves as every later one. An input
// that prepares or releases takes its processor out of the pool for good; a layout changed without
// a prepare is set back at the next start. With TORVEX_FUZZ_COMPARE_FRESH=1 in the environment every
// input also runs on a newly built processor and the two runs' output must match bit for bit, which
// checks that nothing carried between inputs changes what an input does.

#include "FuzzJuceHost.h"
#include "processor/TorvexProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

namespace
{
using torvex::TorvexProcessor;

constexpr double startRatesHz[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
// Small, as resetting costs time in proportion to the prepared size: every input starts with one.
constexpr int startBlocks[] = { 0, 1, 2, 7, 16, 32, 64, 100 };
// Prepared sizes above 160 frames; a prepare costs time in proportion to its size, so 1024 is the
// largest: everything past the 256-frame runs of the mix behaves alike.
constexpr int largeBlocks[] = { 200, 255, 256, 257, 300, 384, 480, 500, 511, 512, 513, 640, 768, 1000, 1023, 1024 };
constexpr double minRateHz = 8000.0;
constexpr double maxRateHz = 384000.0;
// What an input may process, in frames weighted by what a frame costs at the chosen oversampling
// (roughly, under the fuzzing build's instrumentation), and how often it may prepare or set a
// state: an input costs about a millisecond, so the fuzzer tries many call orders instead of long
// blocks: 48 frames at 4x, 192 at Off, where at 8 kHz the parameter ramps (160 frames) end within an
// input; a path's crossfade (320 frames) and longer runs are the soak test's.
constexpr int frameBudget = 192;
constexpr int frameCostByOversampling[] = { 1, 4, 16, 40 };
constexpr int maxPreparesPerInput = 1;
constexpr int maxStatesPerInput = 1;

enum Operation
{
    blockOperation,
    parameterOperation,
    resetOperation,
    prepareOperation,
    releaseOperation,
    layoutOperation,
    stateOperation,
};

// From the first byte of an operation, % 32: blocks and parameter changes are the common case; the
// other calls are rare, as in a host, and the dear ones never come from the bytes the mutator
// repeats most (0x00 and 0xff).
Operation operationFor (int code)
{
    code %= 32;

    if (code < 14 || code > 27)
        return blockOperation;
    if (code < 23)
        return parameterOperation;

    constexpr Operation rare[] = {
        resetOperation, stateOperation, layoutOperation, prepareOperation, releaseOperation
    };
    return rare[code - 23];
}

enum Signal
{
    silence,
    noise,
    sine,
    constantLevel,
    noiseWithSpecial,
    samplesFromInput,
    numSignals
};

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
constexpr size_t numSpecials = sizeof (specials) / sizeof (specials[0]);

constexpr float levels[] = { 1.0f, -1.0f, 2.0f, 1.0e-3f, 1.0e6f, 5.0e6f, 1.0e-30f, -1.0e-40f };

// Saved values a damaged state may carry, in and out of every parameter's range.
constexpr const char* savedValueTexts[] = { "0", "100", "-1e9", "1e9", "3.7", "nan", "inf", "2", "-18", "6", "1e-45" };

void fail (const char* what, double value)
{
    std::fprintf (stderr, "processor fuzzer: %s (%g)\n", what, value);
    std::abort();
}

class ByteReader
{
public:
    ByteReader (const uint8_t* dataToRead, size_t sizeInBytes)
        : data (dataToRead)
        , size (sizeInBytes)
    {
    }

    bool atEnd() const noexcept { return position >= size; }
    int byte() noexcept { return position < size ? data[position++] : 0; }

    int twoBytes() noexcept
    {
        const auto low = byte();
        return low | (byte() << 8);
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

juce::AudioChannelSet layoutFor (int choice)
{
    switch (choice % 3)
    {
    case 0:
        return juce::AudioChannelSet::mono();
    case 1:
        return juce::AudioChannelSet::stereo();
    default:
        return juce::AudioChannelSet::quadraphonic();
    }
}

double prepareRateFor (int code)
{
    if (code < 16)
        return startRatesHz[code % 8];

    return minRateHz * std::pow (maxRateHz / minRateHz, (code - 16) / 239.0);
}

int prepareBlockFor (int code)
{
    return code < 240 ? 1 + code % 160 : largeBlocks[code - 240];
}

// Where an input starts: the pool's key.
struct StartConfiguration
{
    int layout = 0;
    int rate = 0;
    int block = 0;

    bool operator<(const StartConfiguration& other) const
    {
        return std::tie (layout, rate, block) < std::tie (other.layout, other.rate, other.block);
    }
};

std::unique_ptr<TorvexProcessor> buildProcessor (const StartConfiguration& start)
{
    auto processor = std::make_unique<TorvexProcessor>();
    const auto layout = layoutFor (start.layout);
    processor->setBusesLayout ({ { layout }, { layout } });

    if (startBlocks[start.block] > 0)
        processor->prepareToPlay (startRatesHz[start.rate], startBlocks[start.block]);

    return processor;
}

class ProcessorPool
{
public:
    std::unique_ptr<TorvexProcessor> take (const StartConfiguration& start)
    {
        const auto found = idle.find (start);

        if (found == idle.end() || found->second == nullptr)
            return buildProcessor (start);

        return std::move (found->second);
    }

    void giveBack (const StartConfiguration& start, std::unique_ptr<TorvexProcessor> processor)
    {
        idle[start] = std::move (processor);
    }

private:
    std::map<StartConfiguration, std::unique_ptr<TorvexProcessor>> idle;
};

bool compareWithFresh()
{
    static const bool enabled = std::getenv ("TORVEX_FUZZ_COMPARE_FRESH") != nullptr;
    return enabled;
}

// A 64-bit FNV-1a digest of everything an input makes the processor produce, taken only when it is
// compared.
struct Digest
{
    uint64_t value = 14695981039346656037ull;

    void add (const void* bytes, size_t count)
    {
        if (! compareWithFresh())
            return;

        for (size_t i = 0; i < count; ++i)
            value = (value ^ static_cast<const uint8_t*> (bytes)[i]) * 1099511628211ull;
    }
};

// A small deterministic generator, so a signal is the same in every run of an input.
class Noise
{
public:
    explicit Noise (uint32_t seed)
        : state (seed * 2654435761u + 1u)
    {
    }

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (state) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t state;
};

void fillBlock (juce::AudioBuffer<float>& buffer, int signal, int argument, ByteReader& input)
{
    const auto length = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        Noise noiseSource (static_cast<uint32_t> (argument * 4 + ch));

        for (int i = 0; i < length; ++i)
        {
            switch (signal % numSignals)
            {
            case silence:
                samples[i] = 0.0f;
                break;
            case noise:
                samples[i] = noiseSource.next() * static_cast<float> (argument + 1) / 64.0f;
                break;
            case sine:
                samples[i] = std::sin (static_cast<float> (i) * static_cast<float> (argument + 1) * 0.01f);
                break;
            case constantLevel:
                samples[i] = levels[static_cast<size_t> (argument) % std::size (levels)];
                break;
            case noiseWithSpecial:
                samples[i] = i == argument % length ? specials[static_cast<size_t> (argument + ch) % numSpecials]
                                                    : noiseSource.next();
                break;
            default:
            {
                // One byte a sample: the special values, or -2 to 2 in steps of 1/32.
                const auto code = input.byte();
                samples[i] = code < static_cast<int> (numSpecials) ? specials[static_cast<size_t> (code)]
                                                                   : static_cast<float> (code - 128) / 32.0f;
                break;
            }
            }
        }
    }
}

void checkMeters (TorvexProcessor& processor, Digest& digest)
{
    for (auto* meter : { &processor.inputMeter, &processor.outputMeter, &processor.gainReductionMeter })
    {
        const auto value = meter->exchange (0.0f);

        if (! std::isfinite (value) || value < 0.0f)
            fail ("meter not finite or negative", value);

        digest.add (&value, sizeof (value));
    }
}

// The processor's state, as saved or damaged as the input says.
juce::MemoryBlock stateFor (TorvexProcessor& processor, int mode, size_t position, int value)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    if (state.getSize() == 0)
        return state;

    switch (mode % 4)
    {
    case 1:
        state[position % state.getSize()] = static_cast<char> (value);
        break;
    case 2:
        state.setSize (position % state.getSize());
        break;
    case 3:
    {
        // The text between the 8-byte header (magic number, text length) and the closing null.
        auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                            static_cast<int> (state.getSize()) - 9);
        auto* parameter =
            dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[static_cast<int> (position % 9)]);
        const auto key = "id=\"" + parameter->getParameterID() + "\" value=\"";
        const auto start = text.indexOf (key);

        if (start < 0)
            break;

        const auto valueStart = start + key.length();
        const auto valueEnd = text.indexOfChar (valueStart, '"');

        if (valueEnd < 0)
            break;

        text = text.replaceSection (valueStart,
                                    valueEnd - valueStart,
                                    savedValueTexts[static_cast<size_t> (value) % std::size (savedValueTexts)]);

        // Wrapped again as copyXmlToBinary wraps it: the magic number and the text's length first.
        const auto length = text.getNumBytesAsUTF8();
        const uint32_t header[] = { juce::ByteOrder::swapIfBigEndian (0x21324356u),
                                    juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (length)) };
        state.replaceAll (header, sizeof (header));
        state.append (text.toRawUTF8(), length + 1);
        break;
    }
    default:
        break;
    }

    return state;
}

// Runs one input's operations on a processor that starts at its start configuration. Returns
// whether the processor is still at that configuration (so it may serve another input) and adds
// every output sample and meter reading to the digest.
bool runOperations (TorvexProcessor& processor, const StartConfiguration& start, ByteReader& input, Digest& digest)
{
    // Where every input starts, pooled or new: the start layout (which a block alone never changes),
    // the defaults set as a host sets parameters, at rest.
    const auto layout = layoutFor (start.layout);

    if (processor.getTotalNumInputChannels() != layout.size())
        processor.setBusesLayout ({ { layout }, { layout } });

    for (auto* parameter : processor.getParameters())
        if (parameter->getValue() != parameter->getDefaultValue())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    processor.reset();

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (3, frameBudget);
    const auto* oversampling = processor.parameters.getRawParameterValue (torvex::ParameterIds::oversampling);
    auto fadingChoice = torvex::choiceIndexFromRaw (torvex::Parameter::oversampling, oversampling->load());
    auto preparedBlock = startBlocks[start.block];
    auto prepared = preparedBlock > 0;
    auto atStartConfiguration = true;
    auto budget = frameBudget;
    auto prepares = 0;
    auto states = 0;

    while (! input.atEnd() && budget > 0)
    {
        switch (operationFor (input.byte()))
        {
        case blockOperation:
        {
            // The previous block's path may still be fading out: the dearer of the two.
            const auto choice = torvex::choiceIndexFromRaw (torvex::Parameter::oversampling, oversampling->load());
            const auto frameCost = juce::jmax (frameCostByOversampling[choice], frameCostByOversampling[fadingChoice]);
            fadingChoice = choice;
            const auto limit = juce::jmin (budget / frameCost, prepared ? 2 * preparedBlock + 3 : 64);
            const auto length = input.twoBytes() % (limit + 1);
            const auto flags = input.byte();
            const auto signal = input.byte();
            const auto argument = input.byte();
            const auto layoutChannels =
                juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            // As the host's buffer holds them: the layout's channels, one more, or one fewer.
            constexpr int channelChanges[] = { 0, 1, -1 };
            const auto channels = juce::jlimit (0, 3, layoutChannels + channelChanges[(flags >> 1) % 3]);

            buffer.setSize (channels, length, false, false, true);
            fillBlock (buffer, signal, argument, input);

            if ((flags & 1) != 0)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            budget -= juce::jmax (1, length) * frameCost;

            for (int ch = 0; ch < channels; ++ch)
                digest.add (buffer.getReadPointer (ch), sizeof (float) * static_cast<size_t> (length));

            // Before the first prepare a block passes through as it came, NaN included.
            if (! prepared)
                break;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        fail ("non-finite output sample", static_cast<double> (buffer.getSample (ch, i)));

            checkMeters (processor, digest);
            break;
        }

        case parameterOperation:
        {
            auto* parameter = processor.getParameters()[input.byte() % 9];
            parameter->setValueNotifyingHost (static_cast<float> (input.byte()) / 255.0f);
            break;
        }

        case resetOperation:
            processor.reset();
            break;

        case prepareOperation:
        {
            const auto rate = prepareRateFor (input.byte());
            const auto block = prepareBlockFor (input.byte());

            if (++prepares > maxPreparesPerInput)
                break;

            processor.prepareToPlay (rate, block);
            preparedBlock = block;
            prepared = true;
            atStartConfiguration = false;
            break;
        }

        case releaseOperation:
            processor.releaseResources();
            atStartConfiguration = false;
            break;

        case layoutOperation:
        {
            const auto newLayout = layoutFor (input.byte());
            processor.setBusesLayout ({ { newLayout }, { newLayout } });
            break;
        }

        case stateOperation:
        {
            const auto mode = input.byte();
            const auto position = static_cast<size_t> (input.twoBytes());
            const auto value = input.byte();

            if (++states > maxStatesPerInput)
                break;

            const auto state = stateFor (processor, mode, position, value);
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            break;
        }

        default:
            break;
        }
    }

    return atStartConfiguration;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static ProcessorPool pool;

    ByteReader input (data, size);
    StartConfiguration start;
    start.layout = input.byte() % 2;
    start.rate = input.byte() % static_cast<int> (std::size (startRatesHz));
    start.block = input.byte() % static_cast<int> (std::size (startBlocks));

    auto processor = pool.take (start);
    auto pooledInput = input;
    Digest pooledDigest;

    if (runOperations (*processor, start, pooledInput, pooledDigest))
        pool.giveBack (start, std::move (processor));

    if (compareWithFresh())
    {
        Digest freshDigest;
        runOperations (*buildProcessor (start), start, input, freshDigest);

        if (freshDigest.value != pooledDigest.value)
            fail ("a pooled processor's output differs from a new one's", 0.0);
    }

    return 0;
}
