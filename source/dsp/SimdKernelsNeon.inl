// Advanced SIMD (NEON), part of every aarch64 CPU: four float lanes with fused multiply-add, so the
// same four-lane registers serve the kernels and the frame recurrences.
// Included by the source generated for this set from SimdKernelsSet.cpp.in.

#include "SimdKernelsVectorQuad.inl"

// (q1, q0, q3, q2)
inline Quad quadSwapPairs (Quad q)
{
    return vrev64q_f32 (q);
}
template <int lane>
inline Quad quadBroadcast (Quad q)
{
    return vdupq_laneq_f32 (q, lane);
}
// (left, right, left, right)
inline Quad quadStereo (float left, float right)
{
    const auto pair = vset_lane_f32 (right, vdup_n_f32 (left), 1);
    return vcombine_f32 (pair, pair);
}
// (a0, a1, b0, b1)
inline Quad quadLowHalves (Quad a, Quad b)
{
    return vcombine_f32 (vget_low_f32 (a), vget_low_f32 (b));
}

#include "SimdKernels.inl"

void followFrames (const FrameRecurrenceJob& job) noexcept
{
    followFramesKernel (job);
}
