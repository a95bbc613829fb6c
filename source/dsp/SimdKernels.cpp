#include "SimdKernels.h"

namespace torvex
{

namespace
{
InstructionSet detectInstructionSet() noexcept
{
#if defined(__GNUC__) && defined(__x86_64__)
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
#elif defined(__x86_64__) || defined(_M_X64)
    return InstructionSet::sse2;
#elif defined(__aarch64__)
    // Advanced SIMD with fused multiply-add is part of the base aarch64 architecture.
    return InstructionSet::neon;
#else
    return InstructionSet::portable;
#endif
}
} // namespace

const char* instructionSetName (InstructionSet set) noexcept
{
    switch (set)
    {
    case InstructionSet::avx512:
        return "AVX-512";
    case InstructionSet::avx2:
        return "AVX2";
    case InstructionSet::neon:
        return "NEON";
    case InstructionSet::portable:
        return "portable";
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
    switch (set)
    {
    case InstructionSet::portable:
        return true;
    case InstructionSet::neon:
#if defined(__aarch64__)
        return true;
#else
        return false;
#endif
    case InstructionSet::sse2:
    case InstructionSet::avx2:
    case InstructionSet::avx512:
        break;
    }

#if defined(__x86_64__) || defined(_M_X64)
    return static_cast<int> (set) <= static_cast<int> (bestInstructionSet());
#else
    return false;
#endif
}

const SimdKernels& kernelsFor (InstructionSet set) noexcept
{
    switch (set)
    {
#if defined(__x86_64__) || defined(_M_X64)
    case InstructionSet::avx512:
        return simd_avx512::kernels();
    case InstructionSet::avx2:
        return simd_avx2::kernels();
    case InstructionSet::sse2:
        return simd_sse2::kernels();
    case InstructionSet::neon:
        break;
#elif defined(__aarch64__)
    case InstructionSet::neon:
        return simd_neon::kernels();
    case InstructionSet::sse2:
    case InstructionSet::avx2:
    case InstructionSet::avx512:
        break;
#else
    case InstructionSet::sse2:
    case InstructionSet::avx2:
    case InstructionSet::avx512:
    case InstructionSet::neon:
        break;
#endif
    case InstructionSet::portable:
        break;
    }

    // A set this build does not hold: the fallback every build has.
    return simd_portable::kernels();
}

const SimdKernels& cpuKernels() noexcept
{
    static const auto& best = kernelsFor (bestInstructionSet());
    return best;
}

} // namespace torvex
