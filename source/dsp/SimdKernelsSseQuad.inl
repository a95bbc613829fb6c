// The four-lane operations of the frame recurrences (see SimdKernels.inl) in SSE, shared by the
// x86-64 sets: every x86-64 CPU has SSE2, and the recurrences gain nothing from wider registers
// beyond what each set's own followFrames does. Included inside each set's namespace.

using Quad = __m128;
using QuadMask = __m128; // all-ones lanes

inline Quad quadLoad (const float* p)
{
    return _mm_loadu_ps (p);
}
inline void quadStore (float* p, Quad q)
{
    _mm_storeu_ps (p, q);
}
inline Quad quadAdd (Quad a, Quad b)
{
    return _mm_add_ps (a, b);
}
inline Quad quadSub (Quad a, Quad b)
{
    return _mm_sub_ps (a, b);
}
inline Quad quadMul (Quad a, Quad b)
{
    return _mm_mul_ps (a, b);
}
inline Quad quadMagnitude (Quad q)
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), q);
}
inline Quad quadMax (Quad a, Quad b)
{
    return _mm_max_ps (a, b);
}
// (q1, q0, q3, q2)
inline Quad quadSwapPairs (Quad q)
{
    return _mm_shuffle_ps (q, q, _MM_SHUFFLE (2, 3, 0, 1));
}
template <int lane>
inline Quad quadBroadcast (Quad q)
{
    return _mm_shuffle_ps (q, q, _MM_SHUFFLE (lane, lane, lane, lane));
}
inline QuadMask quadGreater (Quad a, Quad b)
{
    return _mm_cmpgt_ps (a, b);
}
// ifFalse ^ (mask & (ifTrue ^ ifFalse)): three cheap bitwise steps, where SSE2 has no blend.
inline Quad quadChoose (QuadMask mask, Quad ifTrue, Quad ifFalse)
{
    return _mm_xor_ps (ifFalse, _mm_and_ps (mask, _mm_xor_ps (ifTrue, ifFalse)));
}
// (left, right, left, right)
inline Quad quadStereo (float left, float right)
{
    const auto pair = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
    return _mm_movelh_ps (pair, pair);
}
// (a0, a1, b0, b1)
inline Quad quadLowHalves (Quad a, Quad b)
{
    return _mm_movelh_ps (a, b);
}
