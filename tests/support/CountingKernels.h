#pragma once

// A set of kernels that counts the blocks a signal path processes: every processed block cleans
// its input through sanitise, once per channel and chunk, and a block left as it came (at rest)
// calls no kernel at all. Everything else is the wrapped set's.

#include "dsp/SimdKernels.h"

#include <atomic>

namespace torvex::testing
{

class CountingKernels
{
public:
    // One wrapped set at a time: the counting entry point reaches it through a static.
    explicit CountingKernels (const SimdKernels& wrappedSet) noexcept
        : counted (wrappedSet)
    {
        wrapped = &wrappedSet;
        counted.sanitise = countedSanitise;
    }

    const SimdKernels& kernels() const noexcept { return counted; }

    // The sanitise calls so far, the counter back to zero.
    int takeCalls() noexcept { return calls.exchange (0); }

private:
    static float countedSanitise (const float* in, float* out, int count, float limit) noexcept
    {
        calls.fetch_add (1, std::memory_order_relaxed);
        return wrapped->sanitise (in, out, count, limit);
    }

    static inline const SimdKernels* wrapped = nullptr;
    static inline std::atomic<int> calls { 0 };
    SimdKernels counted;
};

} // namespace torvex::testing
