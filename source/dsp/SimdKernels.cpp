#include "SimdKernels.h"

#include <atomic>

namespace torvex
{

namespace
{
bool cpuHasAvx2AndFma() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

std::atomic<const SimdKernels*> chosen { nullptr };
} // namespace

InstructionSet bestInstructionSet() noexcept
{
    static const auto best = cpuHasAvx2AndFma() ? InstructionSet::avx2 : InstructionSet::sse2;
    return best;
}

const SimdKernels& kernelsFor (InstructionSet set) noexcept
{
    return set == InstructionSet::avx2 ? simd_avx2::kernels() : simd_sse2::kernels();
}

const SimdKernels& activeKernels() noexcept
{
    if (const auto* kernels = chosen.load (std::memory_order_relaxed))
        return *kernels;

    const auto& best = kernelsFor (bestInstructionSet());
    chosen.store (&best, std::memory_order_relaxed);
    return best;
}

void useInstructionSet (InstructionSet requested) noexcept
{
    // Never more than the CPU has: asking for AVX2 on an older CPU keeps SSE2.
    const auto set = requested == InstructionSet::avx2 ? bestInstructionSet() : InstructionSet::sse2;
    chosen.store (&kernelsFor (set), std::memory_order_relaxed);
}

} // namespace torvex
