// The NEON set's lane operations (see SimdKernels.inl), one table for the product's kernels
// and for the reference's vector maths. Included inside the set's namespace, after its intrinsics.

using V = float32x4_t;
using Mask = uint32x4_t; // all-ones lanes
constexpr int lanes = 4;

inline V load (const float* p)
{
    return vld1q_f32 (p);
}
inline void store (float* p, V v)
{
    vst1q_f32 (p, v);
}
inline V set1 (float x)
{
    return vdupq_n_f32 (x);
}
inline V add (V a, V b)
{
    return vaddq_f32 (a, b);
}
inline V sub (V a, V b)
{
    return vsubq_f32 (a, b);
}
inline V mul (V a, V b)
{
    return vmulq_f32 (a, b);
}
inline V div (V a, V b)
{
    return vdivq_f32 (a, b);
}
inline V mulAdd (V a, V b, V c)
{
    return vfmaq_f32 (c, a, b);
}
// The "number" forms: a NaN in the first operand gives the second, as SSE's min and max do for the
// kernels' clamps (data first, bound second), where the plain forms would pass the NaN on.
inline V min (V a, V b)
{
    return vminnmq_f32 (a, b);
}
inline V max (V a, V b)
{
    return vmaxnmq_f32 (a, b);
}
inline Mask greater (V a, V b)
{
    return vcgtq_f32 (a, b);
}
inline Mask greaterEqual (V a, V b)
{
    return vcgeq_f32 (a, b);
}
inline Mask bitAnd (Mask a, Mask b)
{
    return vandq_u32 (a, b);
}
inline V select (Mask mask, V ifTrue, V ifFalse)
{
    return vbslq_f32 (mask, ifTrue, ifFalse);
}
inline Mask equal (V a, V b)
{
    return vceqq_f32 (a, b);
}
inline V magnitude (V x)
{
    return vabsq_f32 (x);
}
inline float largestLane (V v)
{
    return vmaxnmvq_f32 (v);
}
inline V roundToNearest (V x)
{
    return vrndnq_f32 (x); // ties to even, as SSE's conversion in the default rounding mode
}

inline V scaleByPowerOfTwo (V x, V n)
{
    const auto bits = vshlq_n_s32 (vaddq_s32 (vcvtnq_s32_f32 (n), vdupq_n_s32 (127)), 23);
    return vmulq_f32 (x, vreinterpretq_f32_s32 (bits));
}

inline void exponentAndMantissa (V x, V& e, V& m)
{
    const auto bits = vreinterpretq_s32_f32 (x);
    const auto exponent =
        vsubq_s32 (vreinterpretq_s32_u32 (vshrq_n_u32 (vreinterpretq_u32_f32 (x), 23)), vdupq_n_s32 (127));
    m = vreinterpretq_f32_s32 (vorrq_s32 (vandq_s32 (bits, vdupq_n_s32 (0x007fffff)), vdupq_n_s32 (0x3f800000)));
    const auto high = vcgtq_f32 (m, vdupq_n_f32 (1.41421356f));
    m = vbslq_f32 (high, vmulq_f32 (m, vdupq_n_f32 (0.5f)), m);
    e = vaddq_f32 (vcvtq_f32_s32 (exponent),
                   vreinterpretq_f32_u32 (vandq_u32 (high, vreinterpretq_u32_f32 (vdupq_n_f32 (1.0f)))));
}
