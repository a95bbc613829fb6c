// The counting allocator and lock entry points behind AudioThreadCounters.h. Each replacement
// forwards to the C library's own entry point, counting only while the calling thread watches.

#include "AudioThreadCounters.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
thread_local bool watching = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> lockCount { 0 };
std::atomic<int> tryLockCount { 0 };

// With TORVEX_TRACE_AUDIO_THREAD set, the first few findings print their call stacks to stderr,
// to tell whose code allocated or locked. backtrace_symbols_fd writes without allocating; the
// first backtrace call may load the unwinder, so the trace itself is not watched.
void traceFinding (const char* what, std::atomic<int>& printed) noexcept
{
    // Read once, on the first finding, so changing the variable later in the run has no effect.
    static const bool tracing = std::getenv ("TORVEX_TRACE_AUDIO_THREAD") != nullptr;

    // The counter moves only when tracing is on. It yields 0, 1 and 2 for the findings that print,
    // and the fourth reads 3 and returns.
    if (! tracing || printed.fetch_add (1) >= 3)
        return;

    // An allocation made by backtrace would otherwise re-enter noteAllocation and come back here.
    // Setting the flag to true at the end is right only because both callers have already found it
    // true.
    watching = false;
    void* frames[24];
    const auto depth = backtrace (frames, 24);
    dprintf (2, "--- %s on a watched thread:\n", what);
    backtrace_symbols_fd (frames, depth, 2);
    watching = true;
}

// Separate counters, so a burst of allocations cannot use up the three traces kept for locks.
std::atomic<int> tracedAllocations { 0 };
std::atomic<int> tracedLocks { 0 };

// Sorted, non-overlapping code ranges; set before watching starts and only read while watching.
std::vector<torvex::testing::CodeRange> countedCode;
std::atomic<bool> filterByCode { false };

// With code ranges set, only calls with a frame inside one of them on the stack count: the
// host's and the framework's own work around that code is not its doing.
bool madeByCountedCode() noexcept
{
    // Without ranges the stack is not unwound at all, which keeps the default mode cheap.
    if (! filterByCode.load())
        return true;

    watching = false;
    void* frames[64];
    // Only the innermost 64 frames are looked at; counted code further out than that does not make
    // the call count.
    const auto depth = backtrace (frames, 64);
    watching = true;

    // Frame 0 is this function itself, so the search starts at its caller.
    for (int i = 1; i < depth; ++i)
    {
        // A return address points just past its call instruction.
        const auto address = reinterpret_cast<std::uintptr_t> (frames[i]) - 1;
        // Finds the first range starting beyond the address; the only range that can hold the
        // address is the one before it. With [100, 200) and [300, 400), address 150 steps back to
        // the first and matches, 250 steps back to the same range but fails the end test, and 50
        // gets begin(), so there is nothing to step back to.
        auto range =
            std::upper_bound (countedCode.begin(),
                              countedCode.end(),
                              address,
                              [] (std::uintptr_t a, const torvex::testing::CodeRange& r) { return a < r.start; });

        if (range != countedCode.begin() && address < (--range)->end)
            return true;
    }

    return false;
}

void noteAllocation() noexcept
{
    // The flag is tested first, so threads that do not watch pay for one thread-local read and
    // never for an unwind.
    if (! watching || ! madeByCountedCode())
        return;

    allocationCount.fetch_add (1);
    traceFinding ("allocation", tracedAllocations);
}

constexpr int maxLockObjects = 8;
std::atomic<const void*> lockObjects[maxLockObjects] {};

// Remembers which lock objects were taken, in a fixed table so that counting never allocates.
void noteLock (const void* lockObject, bool isTry = false) noexcept
{
    if (! watching || ! madeByCountedCode())
        return;

    lockCount.fetch_add (1);
    if (isTry)
        tryLockCount.fetch_add (1);
    traceFinding ("lock", tracedLocks);

    for (auto& slot : lockObjects)
    {
        const void* empty = nullptr;

        if (slot.load() == lockObject || slot.compare_exchange_strong (empty, lockObject) || empty == lockObject)
            return;
    }
}

template <typename Function>
Function* nextSymbol (const char* name) noexcept
{
    // RTLD_NEXT skips the definition in this executable and finds the following one in the search
    // order; a plain lookup could return the replacement, which would then call itself.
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
        // One finding per call, whether the block grows, shrinks, moves or is new.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer) noexcept
    {
        // Releasing memory counts as an allocation finding too, so a new and delete pair adds two.
        // Freeing null does no heap work and is left out.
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
        // Failure is told by the return value. A null result for size 0 is not treated as an
        // error.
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
        // Looked up on the first call and kept, as in each lock function below.
        static auto* real = nextSymbol<int (pthread_mutex_t*)> ("pthread_mutex_lock");
        noteLock (mutex);
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        static auto* real = nextSymbol<int (pthread_mutex_t*)> ("pthread_mutex_trylock");
        noteLock (mutex, true);
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        noteLock (lock);
        return real (lock);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_tryrdlock");
        noteLock (lock, true);
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        noteLock (lock);
        return real (lock);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_rwlock_t*)> ("pthread_rwlock_trywrlock");
        noteLock (lock, true);
        return real (lock);
    }

    int pthread_spin_lock (pthread_spinlock_t* lock) noexcept
    {
        static auto* real = nextSymbol<int (pthread_spinlock_t*)> ("pthread_spin_lock");
        noteLock (const_cast<int*> (lock)); // the spin lock type is a volatile int
        return real (lock);
    }

    // Recorded under the condition's address, not the mutex's. It is not noexcept, unlike most
    // functions here, because it is a cancellation point and glibc cancels a thread by unwinding
    // its stack.
    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        static auto* real = nextSymbol<int (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        noteLock (condition);
        return real (condition, mutex);
    }

    int sem_wait (sem_t* semaphore)
    {
        static auto* real = nextSymbol<int (sem_t*)> ("sem_wait");
        noteLock (semaphore);
        return real (semaphore);
    }

    int sem_trywait (sem_t* semaphore) noexcept
    {
        static auto* real = nextSymbol<int (sem_t*)> ("sem_trywait");
        noteLock (semaphore, true);
        return real (semaphore);
    }
}

// Counting happens inside malloc, so each new is one finding. Size 0 becomes 1 because malloc may
// return null for 0, which would be mistaken for exhausted memory.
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
    // Calls the replacement above, which does the counting.
    if (auto* pointer = aligned_alloc (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// All the delete forms end in free, the aligned ones included, since memory from __libc_memalign
// is released the same way as memory from malloc.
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

namespace torvex::testing
{

void countOnlyCallsFrom (std::vector<CodeRange> ranges)
{
    // Filtering goes off before the vector changes and comes back on only once the sorted ranges
    // are in place. The lookup examines a single candidate range, so it relies on this sorting and
    // on ranges that do not overlap.
    filterByCode = false;
    std::sort (ranges.begin(), ranges.end(), [] (const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    countedCode = std::move (ranges);
    filterByCode = ! countedCode.empty();
}

void watchThisThread (bool watch) noexcept
{
    // Must be called on the very thread to be watched. Calls do not nest: one false ends watching
    // however many trues came before. The totals stay as they are.
    watching = watch;
}

void resetAudioThreadCounts() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    tryLockCount = 0;

    for (auto& slot : lockObjects)
        slot = nullptr;
}

AudioThreadCounts audioThreadCounts() noexcept
{
    AudioThreadCounts counts { allocationCount.load(), lockCount.load(), 0, tryLockCount.load() };

    for (auto& slot : lockObjects)
        if (slot.load() != nullptr)
            ++counts.distinctLockObjects;

    return counts;
}

} // namespace torvex::testing
