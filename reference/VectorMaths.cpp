#include "VectorMaths.h"

#include <cstddef>

namespace torvex::reference
{

// One per set this build holds, each in its own generated source.
#if defined(__x86_64__) || defined(_M_X64)
const VectorMaths& vectorMathsSse2() noexcept;
const VectorMaths& vectorMathsAvx2() noexcept;
const VectorMaths& vectorMathsAvx512() noexcept;
#elif defined(__aarch64__)
const VectorMaths& vectorMathsNeon() noexcept;
#endif
const VectorMaths& vectorMathsPortable() noexcept;

const VectorMaths& vectorMathsFor (InstructionSet set) noexcept
{
    // Indexed by InstructionSet; null where this build holds no such set.
    static const VectorMaths* const held[] = {
#if defined(__x86_64__) || defined(_M_X64)
        &vectorMathsSse2(),
        &vectorMathsAvx2(),
        &vectorMathsAvx512(),
        nullptr,
#elif defined(__aarch64__)
        nullptr,
        nullptr,
        nullptr,
        &vectorMathsNeon(),
#else
        nullptr,
        nullptr,
        nullptr,
        nullptr,
#endif
        &vectorMathsPortable()
    };

    const auto* maths = held[static_cast<size_t> (set)];
    return maths != nullptr ? *maths : vectorMathsPortable();
}

} // namespace torvex::reference
