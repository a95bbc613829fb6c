// Proves that block processing and reset allocate nothing, take no lock and make no system call.
//
// This executable links the counting allocator and lock entry points of support/AudioThreadCounters,
// so it is kept apart from the other tests. Counting is on only while the current thread watches, so
// JUCE, GoogleTest and the test's own set-up may allocate and lock freely. System calls are seen by
// a seccomp filter on the watched thread that hands every call to a supervisor thread, which
// counts it while the watch window is open and lets it continue.

#include "dsp/SimdKernels.h"
#include "processor/TorvexProcessor.h"
#include "support/AudioThreadCounters.h"
#include "support/InstructionSets.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

namespace torvex
{
namespace
{

// What the watched code did.
struct Findings
{
    int allocations = 0;
    int locks = 0;
    int systemCalls = 0;
    long firstSystemCall = -1;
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

                if (! filterInstalled)
                    return;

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

        EXPECT_TRUE (filterInstalled) << "the seccomp listener could not be installed (" << std::strerror (filterError)
                                      << "): system calls are NOT being checked";

        const auto counts = testing::audioThreadCounts();
        return { counts.allocations, counts.locks, systemCalls.load(), firstSystemCall.load() };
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

void expectClean (const Findings& findings)
{
    EXPECT_EQ (findings.allocations, 0) << "allocations or frees on the audio thread";
    EXPECT_EQ (findings.locks, 0) << "locks taken on the audio thread";
    EXPECT_EQ (findings.systemCalls, 0) << "system calls on the audio thread, the first being number "
                                        << findings.firstSystemCall;
}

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

void setParameter (TorvexProcessor& processor, const char* id, float raw)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// Every audio-thread entry point through parameter ramps, character fades, factor crossfades in
// both directions, host and parameter bypass, oversized host blocks and a reset mid-stream, on
// every instruction set's kernels this CPU runs.
using RealtimeSafety = testing::InstructionSetFixture;

TEST_P (RealtimeSafety, BlockProcessingAndResetAllocateLockAndCallNothing)
{
    {
        for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            TorvexProcessor processor;
            ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
            processor.prepareToPlay (48000.0, 256);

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
                                });
                        }
                    }

                    watch ([&] { processor.reset(); });

                    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, 256);
                    watch ([&] { processor.processBlock (block, midi); });
                });

            SCOPED_TRACE (layout.getDescription().toStdString());
            expectClean (findings);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryInstructionSet,
                          RealtimeSafety,
                          ::testing::ValuesIn (testing::everyInstructionSet),
                          testing::instructionSetTestName);

} // namespace
} // namespace torvex
