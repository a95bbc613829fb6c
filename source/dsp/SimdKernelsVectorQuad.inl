// The four-lane operations of the frame recurrences (see SimdKernels.inl) for the sets whose vector
// is itself four lanes wide (NEON, portable): each is the set's own vector operation. The lane
// shuffles (quadSwapPairs, quadBroadcast, quadStereo, quadLowHalves) stay with each set. Included
// inside each set's namespace, after its vector operations.

using Quad = V;
using QuadMask = Mask;

inline Quad quadLoad (const float* p)
{
    return load (p);
}
inline void quadStore (float* p, Quad q)
{
    store (p, q);
}
inline Quad quadAdd (Quad a, Quad b)
{
    return add (a, b);
}
inline Quad quadSub (Quad a, Quad b)
{
    return sub (a, b);
}
inline Quad quadMul (Quad a, Quad b)
{
    return mul (a, b);
}
inline Quad quadMagnitude (Quad q)
{
    return magnitude (q);
}
inline Quad quadMax (Quad a, Quad b)
{
    return max (a, b);
}
inline QuadMask quadGreater (Quad a, Quad b)
{
    return greater (a, b);
}
inline Quad quadChoose (QuadMask mask, Quad ifTrue, Quad ifFalse)
{
    return select (mask, ifTrue, ifFalse);
}
