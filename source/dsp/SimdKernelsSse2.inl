// The SSE2 set's own part of its kernels, included by the source generated for it from
// SimdKernelsSet.cpp.in: the SSE four-lane operations, the shared kernels, the generic recurrences.

#include "SimdKernelsSseQuad.inl"

// After the four-lane operations, which it uses.
#include "SimdKernels.inl"

void followFrames (const FrameRecurrenceJob& job) noexcept
{
    followFramesKernel (job);
}
