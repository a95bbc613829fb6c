// Proves that block processing and reset allocate nothing, take no lock and make no system call.
//
// This executable links the counting allocator and lock entry points of support/AudioThreadCounters,
// so it is kept apart from the other tests. Counting is on only while the current thread watches, so
// JUCE, GoogleTest and the test's own set-up may allocate and lock freely. System calls are seen by
// a seccomp filter on the watched thread that hands every call to a supervisor thread, which
// counts it while the watch window is open and lets it continue. Where seccomp's user notification
// is missing (qemu's user-mode emulation, old kernels), allocations and locks are still counted and
// the tests report themselves skipped for the system calls they could not check.

#include "dsp/OversamplingPath.h"
#include "dsp/SignalPath.h"
#include "dsp/SimdKernels.h"
#include "processor/ProcessorHarness.h"
#include "processor/TorvexProcessor.h"
#include "support/AudioThreadCounters.h"
#include "support/CountingKernels.h"
#include "support/InstructionSets.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace torvex::testing
{
namespace
{

// What the watched code did.
struct Findings
{
    int allocations = 0;
    int locks = 0;
    int tryLocks = 0; // of the locks, tries that never wait
    int systemCalls = 0;
    long firstSystemCall = -1;
    std::string systemCallsUnchecked; // why, when system calls could not be watched
};

// Runs body on a fresh thread whose every system call passes through a supervisor. body gets a
// function that runs a piece of code under watch; only what runs inside it counts.
class Watchdog
{
public:
    using Watch = std::function<void (const std::function<void()>&)>;

    Findings run (const std::function<void (const Watch&)>& body)
    {
        testing::resetAudioThreadCounts();
        systemCalls = 0;
        firstSystemCall = -1;
        listenerReady = false;
        listener = -1;
        bool filterInstalled = false;

        std::thread audio (
            [&]
            {
                filterInstalled = installFilter();
                listenerReady = true;

                body (
                    [this] (const std::function<void()>& watched)
                    {
                        windowOpen.store (true);
                        testing::watchThisThread (true);
                        watched();
                        testing::watchThisThread (false);
                        windowOpen.store (false);
                    });
            });

        while (! listenerReady.load())
            std::this_thread::yield();

        std::thread supervisor;

        if (listener >= 0)
            supervisor = std::thread ([this] { supervise(); });

        audio.join();

        if (supervisor.joinable())
            supervisor.join();

        if (listener >= 0)
            close (listener);

        const auto counts = testing::audioThreadCounts();
        Findings findings { counts.allocations, counts.locks,           counts.tryLocks,
                            systemCalls.load(), firstSystemCall.load(), {} };

        if (! filterInstalled)
            findings.systemCallsUnchecked = std::string ("no seccomp listener here (") + std::strerror (filterError) +
                                            "): allocations and locks were checked, system calls were NOT";

        return findings;
    }

private:
    std::atomic<bool> listenerReady { false };
    std::atomic<bool> windowOpen { false };
    std::atomic<int> systemCalls { 0 };
    std::atomic<long> firstSystemCall { -1 };
    int listener = -1;
    int filterError = 0;

    // Every system call of this thread (and of nothing else) is handed to the listener.
    bool installFilter()
    {
        sock_filter everything[] = { BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF) };
        sock_fprog program { 1, everything };

        if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        {
            filterError = errno;
            return false;
        }

        const auto fd = syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);

        if (fd < 0)
        {
            filterError = errno;
            return false;
        }

        listener = static_cast<int> (fd);
        return true;
    }

    // Lets every call through, counting those made while the window is open, until the watched
    // thread has exited (the listener then hangs up).
    void supervise()
    {
        for (;;)
        {
            pollfd waiting { listener, POLLIN, 0 };

            if (poll (&waiting, 1, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            if ((waiting.revents & POLLIN) == 0)
                return;

            seccomp_notif request {};

            if (ioctl (listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            {
                if (errno == EINTR || errno == ENOENT)
                    continue;

                return;
            }

            if (windowOpen.load())
            {
                long none = -1;
                firstSystemCall.compare_exchange_strong (none, request.data.nr);
                systemCalls.fetch_add (1);
            }

            seccomp_notif_resp response {};
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl (listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }
};

void* volatile escapedPointer = nullptr;

void expectNoSystemCalls (const Findings& findings)
{
    EXPECT_EQ (findings.systemCalls, 0) << "system calls on the audio thread, the first being number "
                                        << findings.firstSystemCall;
}

void expectClean (const Findings& findings)
{
    EXPECT_EQ (findings.allocations, 0) << "allocations or frees on the audio thread";
    EXPECT_EQ (findings.locks, 0) << "locks taken on the audio thread";
    expectNoSystemCalls (findings);
}

// Call last: what was checked has already passed or failed; this only reports what was not.
#define SKIP_IF_SYSTEM_CALLS_UNCHECKED(findings)                                                                       \
    if (! (findings).systemCallsUnchecked.empty())                                                                     \
    GTEST_SKIP() << (findings).systemCallsUnchecked

// The detector itself: each kind of fault it exists to catch must register.
TEST (RealtimeSafety, WatchdogCatchesAllocationsLocksAndSystemCalls)
{
    Watchdog watchdog;
    std::mutex standardMutex;
    juce::CriticalSection criticalSection;

    // A thread's first allocation may map its arena, so system calls are checked on their own.
    const auto findings = watchdog.run (
        [&] (const Watchdog::Watch& watch)
        {
            // The pointers escape through a volatile, or the compiler drops the pairs as dead code.
            watch (
                []
                {
                    auto* number = new int (1);
                    escapedPointer = number;
                    delete number;
                });
            watch (
                []
                {
                    escapedPointer = malloc (64);
                    free (escapedPointer);
                });
            watch ([&] { std::lock_guard<std::mutex> lock (standardMutex); });
            watch ([&] { const juce::ScopedLock lock (criticalSection); });
        });

    EXPECT_EQ (findings.allocations, 4) << "new, delete, malloc and free";
    EXPECT_EQ (findings.locks, 2) << "std::mutex and juce::CriticalSection";

    const auto calls = watchdog.run ([] (const Watchdog::Watch& watch)
                                     { watch ([] { [[maybe_unused]] const auto id = syscall (SYS_getpid); }); });

    SKIP_IF_SYSTEM_CALLS_UNCHECKED (calls);
    EXPECT_EQ (calls.systemCalls, 1);
    EXPECT_EQ (calls.firstSystemCall, SYS_getpid);

    const auto quiet = watchdog.run (
        [] (const Watchdog::Watch& watch)
        {
            watch (
                []
                {
                    volatile float x = 1.0f;
                    x = x * 2.0f;
                });
        });
    expectClean (quiet);
}

// Every audio-thread entry point through parameter ramps, character fades, factor crossfades in
// both directions, host and parameter bypass, oversized host blocks and a reset mid-stream. The
// processor runs on the CPU's kernels; beside it, the same signal path built on each instruction
// set's kernels this CPU runs follows the processor's settings through every block and reset.
using RealtimeSafety = InstructionSetFixture;

TEST_P (RealtimeSafety, BlockProcessingAndResetAllocateLockAndCallNothing)
{
    Findings lastFindings;

    {
        for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            TorvexProcessor processor;
            ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
            processor.prepareToPlay (48000.0, 256);
            CountingKernels counting (kernels());
            SignalPath<OversamplingPath> pathOnTheSet { counting.kernels() };
            pathOnTheSet.prepare ({ 48000.0, layout.size(), 256 });
            pathOnTheSet.reset (processor.readSettings (false));

            juce::AudioBuffer<float> buffer (2, 3 * 256 + 1);
            juce::MidiBuffer midi;
            std::mt19937 generator (5);
            std::uniform_real_distribution<float> noise (-0.8f, 0.8f);

            struct Step
            {
                const char* id;
                float raw;
                bool hostBypass;
                int blocks;
            };

            const Step steps[] = {
                { ParameterIds::amount, 80.0f, false, 3 },
                { ParameterIds::oversampling, 3.0f, false, 2 }, // 4x to 16x, inside the fade
                { ParameterIds::mode, 1.0f, false, 2 }, // Punch while both paths run
                { ParameterIds::oversampling, 1.0f, false, 2 }, // back to 4x within the fade
                { ParameterIds::mode, 3.0f, false, 1 },
                { ParameterIds::oversampling, 0.0f, false, 12 }, // Off, long enough for 4x to stop
                { ParameterIds::oversampling, 2.0f, false, 3 },
                { ParameterIds::mix, 20.0f, false, 2 },
                { ParameterIds::output, -6.0f, false, 2 },
                { ParameterIds::bypass, 1.0f, false, 3 },
                { ParameterIds::bypass, 0.0f, true, 3 },
                { ParameterIds::amountDense, 5.0f, false, 2 },
                { ParameterIds::oversampling, 3.0f, false, 12 },
            };

            // Blocks after the steps: silent until the path comes to rest, then at rest, then the
            // block that wakes it with a click at its 200th sample; counted kernel calls of each.
            std::vector<int> restCalls;

            Watchdog watchdog;
            const auto findings = watchdog.run (
                [&] (const Watchdog::Watch& watch)
                {
                    for (const auto& step : steps)
                    {
                        setParameter (processor, step.id, step.raw);

                        for (int b = 0; b < step.blocks; ++b)
                        {
                            const auto length = b == 1 ? buffer.getNumSamples() : 256;
                            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, length);

                            for (int ch = 0; ch < 2; ++ch)
                                for (int i = 0; i < length; ++i)
                                    block.setSample (ch, i, noise (generator));

                            watch (
                                [&]
                                {
                                    if (step.hostBypass)
                                        processor.processBlockBypassed (block, midi);
                                    else
                                        processor.processBlock (block, midi);

                                    pathOnTheSet.process (block.getArrayOfWritePointers(),
                                                          length,
                                                          processor.readSettings (step.hostBypass));
                                });
                        }
                    }

                    juce::AudioBuffer<float> quiet (buffer.getArrayOfWritePointers(), 2, 0, 256);
                    const auto processQuiet = [&]
                    {
                        counting.takeCalls();
                        watch (
                            [&]
                            {
                                processor.processBlock (quiet, midi);
                                // Denormals off, as the processor runs its path: only then do the
                                // detectors release all the way to 0.
                                juce::ScopedNoDenormals noDenormals;
                                pathOnTheSet.process (
                                    quiet.getArrayOfWritePointers(), 256, processor.readSettings (false));
                            });
                        restCalls.push_back (counting.takeCalls());
                    };

                    for (int b = 0; b < 3200 && (restCalls.empty() || restCalls.back() > 0); ++b)
                    {
                        quiet.clear();
                        processQuiet();
                    }

                    for (int b = 0; b < 3; ++b)
                    {
                        quiet.clear();
                        processQuiet();
                    }

                    quiet.clear();
                    quiet.setSample (0, 200, 0.5f);
                    processQuiet();

                    watch (
                        [&]
                        {
                            processor.reset();
                            pathOnTheSet.reset (processor.readSettings (false));
                        });

                    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, 256);
                    watch ([&] { processor.processBlock (block, midi); });
                });

            SCOPED_TRACE (layout.getDescription().toStdString());
            expectClean (findings);
            ASSERT_GE (restCalls.size(), 5u);
            EXPECT_EQ (restCalls[restCalls.size() - 5], 0) << "the path never came to rest";
            EXPECT_EQ (restCalls[restCalls.size() - 2], 0);
            EXPECT_GT (restCalls.back(), 0) << "the click did not wake the path";
            lastFindings = findings;
        }
    }

    SKIP_IF_SYSTEM_CALLS_UNCHECKED (lastFindings);
}

// The built LV2 module driven as an LV2 host drives it, through its own descriptor: JUCE's LV2
// client's run() with the host's enabled port switched on, off and on. Its audio thread allocates
// nothing and makes no system call; the only lock is the client's callback lock, once per block.
// Nothing writes into a parameter: the client sends a parameter change it sees back to the host as
// a patch:Set in the output sequence, so an empty output sequence in every block shows that the
// enabled port never reached the Bypass parameter. Disabled, the output is the input delayed by
// the latency the latency port reports.
class UridMap
{
public:
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*> (handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map feature { this, map };

private:
    std::vector<std::string> uris;
};

TEST (RealtimeSafetyLv2, ModuleRunAllocatesNothingAndTheEnabledPortNeverReachesBypass)
{
    const auto binary = std::string (TORVEX_LV2_BUNDLE_PATH) + "/libBrannoway Torvex.so";
    auto* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    ASSERT_NE (descriptorOf, nullptr);
    const auto* descriptor = descriptorOf (0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->URI, "urn:brannoway:torvex");

    constexpr int blockSize = 256;
    UridMap urids;
    const int32_t maxBlock = blockSize;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE,
          0,
          UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength),
          sizeof (int32_t),
          UridMap::map (&urids, LV2_ATOM__Int),
          &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = descriptor->instantiate (descriptor, 48000.0, TORVEX_LV2_BUNDLE_PATH, features);
    ASSERT_NE (instance, nullptr);

    // Ports as the bundle's dsp.ttl numbers them: audio in 0-1, out 2-3, atom in 4, atom out 5,
    // latency 6, free-wheeling 7, enabled 8.
    constexpr int blocks = 120; // 40 enabled, 40 disabled, 40 enabled; 20 ms ramps take 4 blocks
    const auto input = makeNoise (2, blockSize * blocks, 0.5f, 21);
    juce::AudioBuffer<float> output (2, blockSize * blocks);
    std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    LV2_Atom_Sequence inEvents { { sizeof (LV2_Atom_Sequence_Body), UridMap::map (&urids, LV2_ATOM__Sequence) },
                                 { 0, 0 } };
    alignas (8) std::array<char, 65536> outEvents {};
    float latency = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<uint32_t> outEventBytes (blocks);

    for (auto [port, data] : { std::pair<uint32_t, void*> { 0, inL.data() },
                               { 1, inR.data() },
                               { 2, outL.data() },
                               { 3, outR.data() },
                               { 4, &inEvents },
                               { 5, outEvents.data() },
                               { 6, &latency },
                               { 7, &freeWheeling },
                               { 8, &enabled } })
        descriptor->connect_port (instance, port, data);

    descriptor->activate (instance);
    auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (outEvents.data());

    Watchdog watchdog;
    const auto findings = watchdog.run (
        [&] (const Watchdog::Watch& watch)
        {
            for (int b = 0; b < blocks; ++b)
            {
                std::copy_n (input.getReadPointer (0, b * blockSize), blockSize, inL.data());
                std::copy_n (input.getReadPointer (1, b * blockSize), blockSize, inR.data());
                enabled = (b >= 40 && b < 80) ? 0.0f : 1.0f;
                outSequence->atom.size = static_cast<uint32_t> (outEvents.size() - sizeof (LV2_Atom));
                outSequence->atom.type = 0;

                watch ([&] { descriptor->run (instance, blockSize); });

                outEventBytes[static_cast<size_t> (b)] = outSequence->atom.size - sizeof (LV2_Atom_Sequence_Body);
                output.copyFrom (0, b * blockSize, outL.data(), blockSize);
                output.copyFrom (1, b * blockSize, outR.data(), blockSize);
            }
        });

    EXPECT_EQ (findings.allocations, 0) << "allocations or frees on the audio thread";
    expectNoSystemCalls (findings);
    EXPECT_EQ (findings.locks, blocks) << "the client's callback lock, once per block, and nothing else";
    EXPECT_EQ (latency, 67.0f);

    for (int b = 0; b < blocks; ++b)
        EXPECT_EQ (outEventBytes[static_cast<size_t> (b)], 0u) << "block " << b << " sent parameter changes";

    // Disabled, after the ramp: the input, 67 samples late.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 60 * blockSize; i < 80 * blockSize; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - 67)) << ch << " " << i;

    // Enabled again, after the ramp: processed, not the delayed input.
    float difference = 0.0f;
    for (int i = 100 * blockSize; i < 120 * blockSize; ++i)
        difference = std::max (difference, std::abs (output.getSample (0, i) - input.getSample (0, i - 67)));
    EXPECT_GT (difference, 0.01f);

    descriptor->deactivate (instance);
    descriptor->cleanup (instance);
    SKIP_IF_SYSTEM_CALLS_UNCHECKED (findings);
}

// The built VST 3 module driven as a VST 3 host drives it, through its own factory: JUCE's VST 3
// client's process() with blocks of the announced length, zero-length flushes, and blocks 2, 8 and
// 128 times longer than announced, which the client processes in runs of the announced length. The
// client allocates nothing and makes no system call (JUCE 7.0.5's allocated and freed once in
// every block with audio, patches/juce/02); its only lock is one try of the callback lock a call,
// which never waits (JUCE 7.0.5 waited for it, patches/juce/04).
TEST (RealtimeSafetyVst3, ProcessAllocatesNothingWaitsForNothingAndCallsNothing)
{
    using namespace Steinberg;
    auto* library = dlopen (TORVEX_VST3_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto enter = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
    const auto leave = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit"));
    const auto factoryOf = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (library, "GetPluginFactory"));
    ASSERT_TRUE (enter != nullptr && leave != nullptr && factoryOf != nullptr);
    ASSERT_TRUE (enter (library));
    auto* factory = factoryOf();
    ASSERT_NE (factory, nullptr);

    Vst::IComponent* component = nullptr;
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (reinterpret_cast<FIDString> (info.cid),
                                     reinterpret_cast<FIDString> (Vst::IComponent_iid),
                                     reinterpret_cast<void**> (&component));
    }
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)), kResultOk);

    constexpr int32 announced = 512;
    Vst::SpeakerArrangement stereo[] = { Vst::SpeakerArr::kStereo };
    ASSERT_EQ (processor->setBusArrangements (stereo, 1, stereo, 1), kResultTrue);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, announced, 48000.0 };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    // 20 blocks of the announced length, a flush, then 4, 2 and 1 blocks of 2, 8 and 128 times it.
    std::vector<int32> lengths (20, announced);
    lengths.push_back (0);
    for (const auto& [times, count] : { std::pair<int32, int> { 2, 4 }, { 8, 2 }, { 128, 1 } })
        lengths.insert (lengths.end(), static_cast<size_t> (count), times * announced);
    const auto longest = *std::max_element (lengths.begin(), lengths.end());
    const auto input = makeNoise (2, longest, 0.5f, 33);
    juce::AudioBuffer<float> in (2, longest), out (2, longest);
    std::vector<float> peaks;

    Watchdog watchdog;
    const auto findings = watchdog.run (
        [&] (const Watchdog::Watch& watch)
        {
            for (const auto length : lengths)
            {
                in.makeCopyOf (input, true);
                out.clear();
                Vst::AudioBusBuffers inputBus, outputBus;
                inputBus.numChannels = outputBus.numChannels = 2;
                inputBus.channelBuffers32 = const_cast<float**> (in.getArrayOfWritePointers());
                outputBus.channelBuffers32 = const_cast<float**> (out.getArrayOfWritePointers());
                Vst::ProcessData data;
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = length;
                data.numInputs = data.numOutputs = length > 0 ? 1 : 0;
                data.inputs = length > 0 ? &inputBus : nullptr;
                data.outputs = length > 0 ? &outputBus : nullptr;
                tresult result = kResultFalse;
                watch ([&] { result = processor->process (data); });
                EXPECT_EQ (result, kResultTrue) << length << "-frame block";
                peaks.push_back (length > 0 ? out.getMagnitude (0, length) : 0.0f);
            }
        });

    const auto calls = static_cast<int> (lengths.size());
    std::cout << "VST 3 client, " << calls << " process calls: " << findings.allocations << " allocations and frees, "
              << findings.locks - findings.tryLocks << " locks that wait, " << findings.tryLocks << " try-locks, "
              << findings.systemCalls << " system calls\n";
    EXPECT_EQ (findings.allocations, 0) << "allocations or frees on the audio thread";
    expectNoSystemCalls (findings);
    EXPECT_EQ (findings.locks - findings.tryLocks, 0) << "locks that wait on the audio thread";
    EXPECT_LE (findings.tryLocks, calls) << "the client's try of its callback lock, once a call, and nothing else";
    for (size_t i = 1; i < lengths.size(); ++i)
    {
        if (lengths[i] > 0)
        {
            EXPECT_GT (peaks[i], 0.01f) << "the " << lengths[i] << "-frame block at " << i << " came out silent";
        }
    }

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();
    factory->release();
    EXPECT_TRUE (leave());
    dlclose (library);
    SKIP_IF_SYSTEM_CALLS_UNCHECKED (findings);
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          RealtimeSafety,
                          ::testing::ValuesIn (testing::everyInstructionSet),
                          testing::instructionSetTestName);

} // namespace
} // namespace torvex::testing
