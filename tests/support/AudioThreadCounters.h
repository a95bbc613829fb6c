#pragma once

// Counts heap allocations and lock operations made by one thread while it watches. Linking
// AudioThreadCounters.cpp into an executable replaces the allocator, operator new/delete and the
// pthread/semaphore lock entry points for the whole process (plug-in modules it loads included),
// so only executables built for this link it.
namespace torvex::testing
{

struct AudioThreadCounts
{
    int allocations = 0;
    int locks = 0;
    int distinctLockObjects = 0; // how many different mutexes, semaphores, ... (up to 8 are told apart)
};

// Starts or stops counting for the calling thread only.
void watchThisThread (bool watch) noexcept;

// Zeroes the counts of every thread.
void resetAudioThreadCounts() noexcept;

AudioThreadCounts audioThreadCounts() noexcept;

} // namespace torvex::testing
