#include "SimdKernels.h"

#include <atomic>

namespace torvex
{

namespace
{
InstructionSet detectInstructionSet() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();

    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return InstructionSet::sse2;

    // AVX-512 only where its 512-bit arithmetic costs the core little or no clock speed: every AMD
    // CPU that has it (Zen 4 on), and Intel from Ice Lake on (the first with VBMI2). Skylake-X and
    // Cascade Lake slow the whole core down for it, which would cost the host more than it saves.
    const auto fullSpeedAvx512 = __builtin_cpu_is ("amd") || __builtin_cpu_supports ("avx512vbmi2");

    if (__builtin_cpu_supports ("avx512f") && fullSpeedAvx512)
        return InstructionSet::avx512;

    return InstructionSet::avx2;
#else
    return InstructionSet::sse2;
#endif
}

std::atomic<const SimdKernels*> chosen { nullptr };
} // namespace

const char* instructionSetName (InstructionSet set) noexcept
{
    switch (set)
    {
    case InstructionSet::avx512:
        return "AVX-512";
    case InstructionSet::avx2:
        return "AVX2";
    case InstructionSet::sse2:
        break;
    }

    return "SSE2";
}

InstructionSet bestInstructionSet() noexcept
{
    static const auto best = detectInstructionSet();
    return best;
}

bool cpuRuns (InstructionSet set) noexcept
{
    return static_cast<int> (set) <= static_cast<int> (bestInstructionSet());
}

const SimdKernels& kernelsFor (InstructionSet set) noexcept
{
    switch (set)
    {
    case InstructionSet::avx512:
        return simd_avx512::kernels();
    case InstructionSet::avx2:
        return simd_avx2::kernels();
    case InstructionSet::sse2:
        break;
    }

    return simd_sse2::kernels();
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
    const auto set = cpuRuns (requested) ? requested : bestInstructionSet();
    chosen.store (&kernelsFor (set), std::memory_order_relaxed);
}

} // namespace torvex
