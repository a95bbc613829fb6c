// The kernels in plain C++ for any CPU: four lanes held in a struct, each operation a loop the
// compiler may vectorise for whatever the target has. Multiplies and adds stay separate (mulAdd
// too), and min and max answer as SSE's do for NaN, so on any CPU this set rounds as the SSE2 set.
// Included by the source generated for this set from SimdKernelsSet.cpp.in.

#include "SimdKernelsVectorQuad.inl"

// (q1, q0, q3, q2)
inline Quad quadSwapPairs (Quad q)
{
    return { { q.x[1], q.x[0], q.x[3], q.x[2] } };
}
template <int lane>
inline Quad quadBroadcast (Quad q)
{
    return set1 (q.x[lane]);
}
// (left, right, left, right)
inline Quad quadStereo (float left, float right)
{
    return { { left, right, left, right } };
}
// (a0, a1, b0, b1)
inline Quad quadLowHalves (Quad a, Quad b)
{
    return { { a.x[0], a.x[1], b.x[0], b.x[1] } };
}

#include "SimdKernels.inl"

void followFrames (const FrameRecurrenceJob& job) noexcept
{
    followFramesKernel (job);
}
