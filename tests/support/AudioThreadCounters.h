#pragma once

// Counts heap allocations and lock operations made by one thread while it watches. Linking
// AudioThreadCounters.cpp into an executable replaces the allocator, operator new/delete and the
// pthread/semaphore lock entry points for the whole process (plug-in modules it loads included),
// so only executables built for this link it.
#include <cstdint>
#include <vector>

namespace torvex::testing
{

struct AudioThreadCounts
{
    int allocations = 0;
    int locks = 0;
    int distinctLockObjects = 0; // how many different mutexes, semaphores, ... (up to 8 are told apart)
    int tryLocks = 0; // how many of the locks were tries (pthread_*_try*, sem_trywait), which never wait
};

struct CodeRange
{
    std::uintptr_t start = 0, end = 0; // end is one past the last byte
};

// Counts only calls made with a frame inside one of the given code ranges on the stack (each
// call is then unwound, so counting gets slower). An empty list counts every call, the default.
// Call it while no thread watches.
void countOnlyCallsFrom (std::vector<CodeRange> ranges);

// Starts or stops counting for the calling thread only.
void watchThisThread (bool watch) noexcept;

// Zeroes the counts of every thread.
void resetAudioThreadCounts() noexcept;

AudioThreadCounts audioThreadCounts() noexcept;

} // namespace torvex::testing
