#include "dsp/CharacterEngine.h"
#include "dsp/HalfBandDesign.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/OversamplingPath.h"
#include "dsp/SimdKernels.h"
#include "editor/PresetBar.h"
#include "presets/VstPresetFormat.h"
#include "processor/TorvexProcessor.h"
#include "reference/LiteralEngine.h"
#include "reference/LiteralPath.h"

#include "DemoSignal.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace torvex
{
namespace
{

constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr double secondsPerBlock = blockSize / hostRate;

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples)
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> distribution (-0.7f, 0.7f);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, distribution (generator));

    return buffer;
}

void setParameter (TorvexProcessor& processor, const char* id, float raw)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// A prepared stereo instance at 48 kHz, Warm 50 %, the given factor, and a block of noise. A literal
// session runs the literal form of the signal path, and a session on a set of kernels the
// product's signal path built on those kernels, each following the instance's parameters.
struct Session
{
    TorvexProcessor processor;
    reference::LiteralSignalPath literalPath;
    std::optional<SignalPath<OversamplingPath>> pathOnKernels;
    bool literal;
    juce::AudioBuffer<float> source = makeNoise (2, blockSize);
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;

    Session (int character, int oversampling, bool literalForm = false, const SimdKernels* kernels = nullptr)
        : literal (literalForm)
    {
        setParameter (processor, ParameterIds::mode, static_cast<float> (character));
        setParameter (processor, ParameterIds::oversampling, static_cast<float> (oversampling));
        processor.prepareToPlay (hostRate, blockSize);

        if (literal)
            literalPath.prepare (processor, hostRate, 2, blockSize);

        if (kernels != nullptr)
        {
            pathOnKernels.emplace (*kernels);
            pathOnKernels->prepare ({ hostRate, 2, blockSize });
            pathOnKernels->reset (processor.readSettings (false));
        }
    }

    void processOneBlock()
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, 0, blockSize);

        if (literal)
        {
            literalPath.process (processor, block);
        }
        else if (pathOnKernels)
        {
            juce::ScopedNoDenormals noDenormals;
            pathOnKernels->process (block.getArrayOfWritePointers(), blockSize, processor.readSettings (false));
        }
        else
        {
            processor.processBlock (block, midi);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
};

// "load": CPU seconds per second of audio, the share of one core the case takes at 48 kHz; its
// inverse is the realtime factor (seconds of audio per second of CPU). Lower is better, like the
// times, so every statistic of a case (mean, median, min) reads the same way.
void reportRealtimeFactor (benchmark::State& state)
{
    state.counters["load"] = benchmark::Counter (static_cast<double> (state.iterations()) * secondsPerBlock,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Form 0 is the product's signal path, 1 the literal reference, so each speed-up is a ratio of two
// cases in one run.
void oversamplingChoice (benchmark::State& state)
{
    Session session (Warm, static_cast<int> (state.range (0)), state.range (1) == 1);

    for (auto _ : state)
        session.processOneBlock();

    reportRealtimeFactor (state);
}

void characterAtFourTimes (benchmark::State& state)
{
    Session session (static_cast<int> (state.range (0)), 1, state.range (1) == 1);

    for (auto _ : state)
        session.processOneBlock();

    reportRealtimeFactor (state);
}

// The switching cases time the parameter change with the block, as a host's automation arrives: it
// costs far less than pausing the timer would (two clock reads, system calls on a virtual machine).

// A new character every block, so every block lies inside a 30 ms fade (two or more characters
// engaged) at 4x.
void characterCrossfade (benchmark::State& state)
{
    Session session (Warm, 1, state.range (0) == 1);
    int character = Warm;

    for (auto _ : state)
    {
        character = (character + 1) % numCharacters;
        setParameter (session.processor, ParameterIds::mode, static_cast<float> (character));

        session.processOneBlock();
    }

    reportRealtimeFactor (state);
}

// One crossfade at a time, as a user switching characters meets it: Warm and Punch swapped every
// third block, so nearly every block (the 30 ms fade lasts 2.8 blocks) runs exactly two characters
// at 4x. The ratio to the steady case at 4x is the cost of a character crossfade.
void characterFadeBetweenTwo (benchmark::State& state)
{
    Session session (Warm, 1, state.range (0) == 1);
    int character = Warm;
    int block = 0;

    for (auto _ : state)
    {
        if (block++ % 3 == 0)
        {
            character = character == Warm ? Punch : Warm;
            setParameter (session.processor, ParameterIds::mode, static_cast<float> (character));
        }

        session.processOneBlock();
    }

    reportRealtimeFactor (state);
}

// 4x and 16x swapped every block: each swap reverses a 40 ms fade before it ends, so both paths run
// in every block.
void factorCrossfade (benchmark::State& state)
{
    Session session (Warm, 1, state.range (0) == 1);
    int factor = 1;

    for (auto _ : state)
    {
        factor = factor == 1 ? 3 : 1;
        setParameter (session.processor, ParameterIds::oversampling, static_cast<float> (factor));

        session.processOneBlock();
    }

    reportRealtimeFactor (state);
}

// The product's signal path on each instruction set's kernels this build holds (0 SSE2, 1 AVX2,
// 2 AVX-512, 3 NEON, 4 portable), for machines whose CPU the plug-in would run on a narrower set and
// for the portable fallback's cost beside them: steady at each factor (shape 0 Off, 1 4x, 2 8x,
// 3 16x) and the two-character fade at 4x (4). The path alone, without the processor's block around
// it: bench/cpu_table.py scales the plug-in's own figures by these ratios.
std::vector<std::int64_t> builtSetNumbers()
{
    std::vector<std::int64_t> numbers;

    for (const auto set : builtInstructionSets)
        numbers.push_back (static_cast<std::int64_t> (set));

    return numbers;
}

void instructionSet (benchmark::State& state)
{
    const auto set = static_cast<InstructionSet> (state.range (0));

    if (! cpuRuns (set))
    {
        state.SkipWithError (
            (std::string ("this CPU does not run the ") + instructionSetName (set) + " kernels").c_str());
        return;
    }

    const auto shape = state.range (1);
    const auto fading = shape == 4;
    Session session (Warm, fading ? 1 : static_cast<int> (shape), false, &kernelsFor (set));
    int character = Warm;
    int block = 0;

    for (auto _ : state)
    {
        if (fading && block++ % 3 == 0)
        {
            character = character == Warm ? Punch : Warm;
            setParameter (session.processor, ParameterIds::mode, static_cast<float> (character));
        }

        session.processOneBlock();
    }

    reportRealtimeFactor (state);
}

// The sum a factor crossfade is held to, measured the same way in the same run: two instances, one
// steady at 4x and one at 16x, each processing every block.
void factorPathsApart (benchmark::State& state)
{
    Session fourTimes (Warm, 1, state.range (0) == 1);
    Session sixteenTimes (Warm, 3, state.range (0) == 1);

    for (auto _ : state)
    {
        fourTimes.processOneBlock();
        sixteenTimes.processOneBlock();
    }

    reportRealtimeFactor (state);
}

// The engine's literal frame alone, stereo, Warm at 50 %, at the rates of the Off, 4x and 16x paths.
void engineFrames (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const float amounts[numCharacters] = { 0.5f, 0.5f, 0.5f, 0.5f };
    CharacterEngine engine;
    engine.prepare ({ rate, 2, blockSize }, cpuKernels());
    engine.setAmounts (amounts);
    engine.reset();

    const auto noise = makeNoise (2, 4096);
    float out[2] = {};
    size_t i = 0;

    for (auto _ : state)
    {
        const float in[2] = { noise.getSample (0, static_cast<int> (i)), noise.getSample (1, static_cast<int> (i)) };
        i = (i + 1) & 4095;
        reference::processLiteralFrame (engine, in, out, 2);
        benchmark::DoNotOptimize (out);
    }

    state.counters["perFrame"] = benchmark::Counter (static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine's block form over 512-frame blocks, stereo, Warm at 50 %; fading adds a second
// character in every block.
void engineBlocks (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto fading = state.range (1) == 1;
    const float amounts[numCharacters] = { 0.5f, 0.5f, 0.5f, 0.5f };
    CharacterEngine engine;
    engine.prepare ({ rate, 2, blockSize }, cpuKernels());
    engine.setAmounts (amounts);
    engine.reset();

    auto buffer = makeNoise (2, blockSize);
    auto* const* channels = buffer.getArrayOfWritePointers();
    int character = Warm;

    for (auto _ : state)
    {
        if (fading && ! engine.characterWeight[character].isRamping())
        {
            character = character == Warm ? Punch : Warm;
            engine.setCharacter (character);
        }

        benchmark::DoNotOptimize (engine.process (channels, channels, 2, blockSize));
    }

    state.counters["perFrame"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Up- and down-sampling alone, stereo, 512-sample host blocks: JUCE's oversampler (form 1) and the
// polyphase one with the same filters (form 0).
void oversamplerAlone (benchmark::State& state)
{
    const auto stages = static_cast<size_t> (state.range (0));
    auto buffer = makeNoise (2, blockSize);
    juce::dsp::AudioBlock<float> block (buffer);

    if (state.range (1) == 1)
    {
        juce::dsp::Oversampling<float> oversampler (
            2, stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampler.initProcessing (blockSize);

        for (auto _ : state)
        {
            oversampler.processSamplesUp (block);
            oversampler.processSamplesDown (block);
        }
    }
    else
    {
        HalfBandOversampler oversampler;
        oversampler.prepare (
            { hostRate, 2, blockSize }, designHalfBandStages (static_cast<int> (stages)), cpuKernels());
        auto* const* channels = buffer.getArrayOfWritePointers();

        for (auto _ : state)
        {
            oversampler.processUp (channels, blockSize);
            oversampler.processDown (channels, blockSize);
        }
    }

    reportRealtimeFactor (state);
}

// A block of silence at rest against a busy block of noise, one instance at each factor (Warm
// 50 %, as oversamplingChoice). The resting instance has played 2 s of noise and then 16 s of
// silence, by when its slowest detector has released to 0 and the whole path is at rest.
void restingBlock (benchmark::State& state)
{
    Session session (Warm, static_cast<int> (state.range (0)));

    if (state.range (1) == 1)
    {
        for (int b = 0; b < static_cast<int> (2.0 / secondsPerBlock); ++b)
            session.processOneBlock();

        session.source.clear();

        for (int b = 0; b < static_cast<int> (16.0 / secondsPerBlock); ++b)
            session.processOneBlock();
    }

    for (auto _ : state)
        session.processOneBlock();

    reportRealtimeFactor (state);
}

// The block that wakes a resting instance against the same block on a busy one: silent in its
// first half, noise in its second, as a note that starts within a block. Each block goes to the
// next of 32 instances, so neither form finds its instance in the cache; a reset puts them all back
// to rest once all have been woken (the timer paused).
void wakingBlock (benchmark::State& state)
{
    constexpr int poolSize = 32;
    const auto waking = state.range (1) == 1;
    std::vector<std::unique_ptr<Session>> pool;

    for (int i = 0; i < poolSize; ++i)
    {
        pool.push_back (std::make_unique<Session> (Warm, static_cast<int> (state.range (0))));
        pool.back()->source.clear (0, blockSize / 2);

        if (! waking)
            pool.back()->processOneBlock();
    }

    int next = 0;

    for (auto _ : state)
    {
        pool[static_cast<size_t> (next)]->processOneBlock();

        // Both forms pause the timer as often, so its cost is no part of the ratio.
        if (++next == poolSize)
        {
            next = 0;
            state.PauseTiming();

            if (waking)
                for (auto& instance : pool)
                    instance->processor.reset();

            state.ResumeTiming();
        }
    }

    reportRealtimeFactor (state);
}

// A session: 64 instances in one process, stereo, 48 kHz, 512-frame blocks, all at one factor
// (Warm 50 %). 16 play the demo loop, each from its own point in it; the other 48 played it for
// 3 s and then got silence, for 17 s before the timing starts (the slowest detector's release to
// 0 takes about 14.5 s). One iteration is one block of the whole session; "load" is the session's
// CPU seconds per second of audio. Built once per factor and kept, so every repetition goes on with
// the same session.
struct SessionOf64
{
    static constexpr int numInstances = 64;
    static constexpr int numPlaying = 16;
    static constexpr double loopSeconds = 8.0;

    std::vector<std::unique_ptr<TorvexProcessor>> instances;
    juce::AudioBuffer<float> loop = host::makeDemoSignal (hostRate, loopSeconds);
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    int loopBlocks = static_cast<int> (loopSeconds / secondsPerBlock);
    int blockIndex = 0;

    explicit SessionOf64 (int oversampling)
    {
        for (int i = 0; i < numInstances; ++i)
        {
            instances.push_back (std::make_unique<TorvexProcessor>());
            setParameter (*instances.back(), ParameterIds::oversampling, static_cast<float> (oversampling));
            instances.back()->prepareToPlay (hostRate, blockSize);
        }

        const auto warmUpBlocks = static_cast<int> (20.0 / secondsPerBlock);

        while (blockIndex < warmUpBlocks)
            processOneBlock();
    }

    void processOneBlock()
    {
        const auto musicForAll = blockIndex < static_cast<int> (3.0 / secondsPerBlock);

        for (int i = 0; i < numInstances; ++i)
        {
            if (i < numPlaying || musicForAll)
            {
                const auto start = ((blockIndex + i * loopBlocks / numPlaying) % loopBlocks) * blockSize;

                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, loop, ch, start, blockSize);
            }
            else
            {
                block.clear();
            }

            instances[static_cast<size_t> (i)]->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        ++blockIndex;
    }
};

void sessionOf64 (benchmark::State& state)
{
    static std::map<int64_t, std::unique_ptr<SessionOf64>> sessions;
    auto& session = sessions[state.range (0)];

    if (session == nullptr)
        session = std::make_unique<SessionOf64> (static_cast<int> (state.range (0)));

    for (auto _ : state)
        session->processOneBlock();

    reportRealtimeFactor (state);
}

// Resident memory one instance adds, constructed and prepared (stereo, 48 kHz, 512-frame blocks),
// at each factor: the growth of the process's resident set over 16 new instances, divided by 16.
// Not a timing: one iteration, and the figure is the "residentBytes" counter. The instances are
// kept to the end of the run, so no factor's figure is made of memory another one freed; run the
// case on its own (--benchmark_filter=instanceMemory) for the same reason.
long residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

void instanceMemory (benchmark::State& state)
{
    if (residentBytes() == 0)
    {
        state.SkipWithError ("no /proc/self/statm here");
        return;
    }

    constexpr int numInstances = 16;
    static std::vector<std::unique_ptr<TorvexProcessor>> instances;

    // What only the first instance in a process allocates (JUCE's shared objects) is no part of
    // any factor's figure.
    if (instances.empty())
        instances.push_back (std::make_unique<TorvexProcessor>());

    for (auto _ : state)
    {
        const auto before = residentBytes();

        for (int i = 0; i < numInstances; ++i)
        {
            instances.push_back (std::make_unique<TorvexProcessor>());
            setParameter (*instances.back(), ParameterIds::oversampling, static_cast<float> (state.range (0)));
            instances.back()->prepareToPlay (hostRate, blockSize);
        }

        state.counters["residentBytes"] = static_cast<double> (residentBytes() - before) / numInstances;
    }
}

// Opening the preset menu builds it from the user's folder as it is then: each file read and its
// state parsed. A folder of 0, 100 and 10,000 presets (copies of one, each under its own name).
void presetMenu (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-bench-presets-" + juce::Uuid().toString());
    folder.createDirectory();

    TorvexProcessor processor;
    const auto preset = makeVstPreset (TorvexProcessor::vst3ClassId(),
                                       processor.presetState ("Preset", processor.valuesOf (factoryPresets[0])));

    for (int i = 1; i <= count; ++i)
        folder.getChildFile ("Preset " + juce::String (i) + ".vstpreset")
            .replaceWithData (preset.getData(), preset.getSize());

    PresetBar bar (processor, folder);

    for (auto _ : state)
        benchmark::DoNotOptimize (bar.createMenu().containsAnyActiveItems());

    state.counters["presets"] = count;
    folder.deleteRecursively();
}

// With --benchmark_repetitions each case also reports its fastest repetition ("_min"): on a shared
// machine the other tenants only ever add time, so the fastest run is the steadiest estimate.
double fastest (const std::vector<double>& values)
{
    return *std::min_element (values.begin(), values.end());
}

BENCHMARK (oversamplingChoice)
    ->ArgNames ({ "choice", "literal" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })
    ->ComputeStatistics ("min", fastest);
BENCHMARK (characterAtFourTimes)
    ->ArgNames ({ "character", "literal" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })
    ->ComputeStatistics ("min", fastest);
BENCHMARK (characterCrossfade)->ArgName ("literal")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (characterFadeBetweenTwo)->ArgName ("literal")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (factorCrossfade)->ArgName ("literal")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (factorPathsApart)->ArgName ("literal")->Arg (0)->Arg (1)->ComputeStatistics ("min", fastest);
BENCHMARK (instructionSet)
    ->ArgNames ({ "set", "shape" })
    ->ArgsProduct ({ builtSetNumbers(), { 0, 1, 2, 3, 4 } })
    ->ComputeStatistics ("min", fastest);
BENCHMARK (engineFrames)->ArgName ("rate")->Arg (48000)->Arg (192000)->Arg (768000)->ComputeStatistics ("min", fastest);
BENCHMARK (engineBlocks)
    ->ArgNames ({ "rate", "fading" })
    ->ArgsProduct ({ { 48000, 768000 }, { 0, 1 } })
    ->ComputeStatistics ("min", fastest);
BENCHMARK (oversamplerAlone)
    ->ArgNames ({ "stages", "literal" })
    ->ArgsProduct ({ { 2, 3, 4 }, { 0, 1 } })
    ->ComputeStatistics ("min", fastest);

BENCHMARK (restingBlock)
    ->ArgNames ({ "choice", "resting" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })
    ->ComputeStatistics ("min", fastest);
BENCHMARK (wakingBlock)
    ->ArgNames ({ "choice", "waking" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })
    ->ComputeStatistics ("min", fastest);
BENCHMARK (sessionOf64)->ArgName ("choice")->Arg (1)->Arg (3)->ComputeStatistics ("min", fastest);
BENCHMARK (instanceMemory)->ArgName ("choice")->DenseRange (0, 3)->Iterations (1);
BENCHMARK (presetMenu)
    ->ArgName ("presets")
    ->Arg (0)
    ->Arg (100)
    ->Arg (10000)
    ->Unit (benchmark::kMillisecond)
    ->ComputeStatistics ("min", fastest);

} // namespace
} // namespace torvex

// The processor's parameter tree needs JUCE's message manager, as in a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // The kernels the plug-in runs on this CPU, for the tables that name them.
    benchmark::AddCustomContext ("kernels", torvex::instructionSetName (torvex::bestInstructionSet()));

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
