// Proves that block processing and reset allocate nothing, take no lock and make no system call.
//
// This executable replaces the allocator and the pthread/semaphore lock entry points, so it is kept
// apart from the other tests. Counting is on only while the current thread has `watching` set, so
// JUCE, GoogleTest and the test's own set-up may allocate and lock freely. System calls are seen by
// a seccomp filter on the watched thread that hands every call to a supervisor thread, which
// counts it while the watch window is open and lets it continue.

#include "processor/TorvexProcessor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <thread>

namespace
{
thread_local bool watching = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> lockCount { 0 };

void noteAllocation() noexcept
{
    if (watching)
        allocationCount.fetch_add (1);
}

void noteLock() noexcept
{
    if (watching)
        lockCount.fetch_add (1);
}

template <typename Function>
Function* nextSymbol (const char* name) noexcept
{
    return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer) noexcept
    {
        if (pointer != nullptr)
            noteAllocation();

        __libc_free (pointer);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void* valloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        static auto* real = nextSymbol<int (pthread_mutex_t*)> ("pthread_mutex_lock");
        noteLock();
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        static auto* real = nextSymbol<int (pthread_mutex_t*)> ("pthread_mutex_trylock");
        noteLock();
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        noteLock();
        return real (lock);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_tryrdlock");
        noteLock();
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        noteLock();
        return real (lock);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_trywrlock");
        noteLock();
        return real (lock);
    }

    int pthread_spin_lock (pthread_spinlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_spinlock_t*)> ("pthread_spin_lock");
        noteLock();
        return real (lock);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        static auto* real = nextSymbol<int (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        noteLock();
        return real (condition, mutex);
    }

    int sem_wait (sem_t* semaphore)
    {
        static auto* real = nextSymbol<int (sem_t*)> ("sem_wait");
        noteLock();
        return real (semaphore);
    }

    int sem_trywait (sem_t* semaphore) noexcept
    {
        static auto* real = nextSymbol<int (sem_t*)> ("sem_trywait");
        noteLock();
        return real (semaphore);
    }
}

void* operator new (std::size_t size)
{
    if (auto* pointer = malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* pointer = aligned_alloc (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

void operator delete (void* pointer) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer) noexcept
{
    free (pointer);
}

void operator delete (void* pointer, std::size_t) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer, std::size_t) noexcept
{
    free (pointer);
}

void operator delete (void* pointer, std::align_val_t) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer, std::align_val_t) noexcept
{
    free (pointer);
}

void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept
{
    free (pointer);
}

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
        allocationCount = 0;
        lockCount = 0;
        systemCalls = 0;
        firstSystemCall = -1;
        listenerReady = false;
        listener = -1;
        bool filterInstalled = false;

        std::thread audio ([&] {
            filterInstalled = installFilter();
            listenerReady = true;

            if (! filterInstalled)
                return;

            body ([this] (const std::function<void()>& watched) {
                windowOpen.store (true);
                watching = true;
                watched();
                watching = false;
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

        return { allocationCount.load(), lockCount.load(), systemCalls.load(), firstSystemCall.load() };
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
    const auto findings = watchdog.run ([&] (const Watchdog::Watch& watch) {
        watch ([] { delete new int (1); });
        watch ([] { free (malloc (64)); });
        watch ([&] { std::lock_guard<std::mutex> lock (standardMutex); });
        watch ([&] { const juce::ScopedLock lock (criticalSection); });
    });

    EXPECT_EQ (findings.allocations, 4) << "new, delete, malloc and free";
    EXPECT_EQ (findings.locks, 2) << "std::mutex and juce::CriticalSection";

    const auto calls = watchdog.run ([] (const Watchdog::Watch& watch) {
        watch ([] { [[maybe_unused]] const auto id = syscall (SYS_getpid); });
    });

    EXPECT_EQ (calls.systemCalls, 1);
    EXPECT_EQ (calls.firstSystemCall, SYS_getpid);

    const auto quiet = watchdog.run ([] (const Watchdog::Watch& watch) {
        watch ([] {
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
// both directions, host and parameter bypass, oversized host blocks and a reset mid-stream.
TEST (RealtimeSafety, BlockProcessingAndResetAllocateLockAndCallNothing)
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
            { ParameterIds::mode, 1.0f, false, 2 },         // Punch while both paths run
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
        const auto findings = watchdog.run ([&] (const Watchdog::Watch& watch) {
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

                    watch ([&] {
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

} // namespace
} // namespace torvex
