/*
 * Builds the SSE2 kernel set by including the shared kernel bodies after the four-lane operations
 * they use, then hands them out through kernels() as one table.
 */
#include "SimdKernels.h"

#include <emmintrin.h>

namespace torvex::simd_sse2
{
namespace
{
#include "SimdLanesSse2.inl"

#include "SimdKernelsSseQuad.inl"

// After the four-lane operations, which it uses.
#include "SimdKernels.inl"

// Gives the shared recurrence the plain function signature the table's pointer needs.
void followFrames (const FrameRecurrenceJob& job) noexcept
{
    followFramesKernel (job);
}
} // namespace

const SimdKernels& kernels() noexcept
{
    static constexpr SimdKernels table { InstructionSet::sse2, followFrames,   shapeCharacterKernel, halfBandEvenKernel,
                                         largestKernel,        sanitiseKernel, weightedPeakKernel,   mixKernel };
    return table;
}

} // namespace torvex::simd_sse2
