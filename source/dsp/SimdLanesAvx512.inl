// The AVX-512 (with AVX2 and FMA) set's lane operations (see SimdKernels.inl), one table for the product's kernels
// and for the reference's vector maths. Included inside the set's namespace, after its intrinsics.

using V = __m512;
using Mask = __mmask16; // comparisons give a lane mask, not a vector of all-ones lanes
constexpr int lanes = 16;

inline V load (const float* p)
{
    return _mm512_loadu_ps (p);
}
inline void store (float* p, V v)
{
    _mm512_storeu_ps (p, v);
}
inline V set1 (float x)
{
    return _mm512_set1_ps (x);
}
inline V add (V a, V b)
{
    return _mm512_add_ps (a, b);
}
inline V sub (V a, V b)
{
    return _mm512_sub_ps (a, b);
}
inline V mul (V a, V b)
{
    return _mm512_mul_ps (a, b);
}
inline V div (V a, V b)
{
    return _mm512_div_ps (a, b);
}
inline V mulAdd (V a, V b, V c)
{
    return _mm512_fmadd_ps (a, b, c);
}
inline V min (V a, V b)
{
    return _mm512_min_ps (a, b);
}
inline V max (V a, V b)
{
    return _mm512_max_ps (a, b);
}
inline Mask greater (V a, V b)
{
    return _mm512_cmp_ps_mask (a, b, _CMP_GT_OQ);
}
inline Mask greaterEqual (V a, V b)
{
    return _mm512_cmp_ps_mask (a, b, _CMP_GE_OQ);
}
inline Mask bitAnd (Mask a, Mask b)
{
    return _kand_mask16 (a, b);
}
inline V select (Mask mask, V ifTrue, V ifFalse)
{
    return _mm512_mask_blend_ps (mask, ifFalse, ifTrue);
}
inline Mask equal (V a, V b)
{
    return _mm512_cmp_ps_mask (a, b, _CMP_EQ_OQ);
}
inline V magnitude (V x)
{
    return _mm512_abs_ps (x);
}
inline float largestLane (V v)
{
    return _mm512_reduce_max_ps (v);
}
// Unoptimised, GCC 12 defines _mm512_roundscale_ps as a macro that hands an all-ones __mmask16 to
// a builtin taking a short, which -Wsign-conversion reports here (a Debug build).
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
inline V roundToNearest (V x)
{
    return _mm512_roundscale_ps (x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
#endif

inline V scaleByPowerOfTwo (V x, V n)
{
    const auto bits = _mm512_slli_epi32 (_mm512_add_epi32 (_mm512_cvtps_epi32 (n), _mm512_set1_epi32 (127)), 23);
    return _mm512_mul_ps (x, _mm512_castsi512_ps (bits));
}

inline void exponentAndMantissa (V x, V& e, V& m)
{
    const auto bits = _mm512_castps_si512 (x);
    const auto exponent = _mm512_sub_epi32 (_mm512_srli_epi32 (bits, 23), _mm512_set1_epi32 (127));
    m = _mm512_castsi512_ps (
        _mm512_or_si512 (_mm512_and_si512 (bits, _mm512_set1_epi32 (0x007fffff)), _mm512_set1_epi32 (0x3f800000)));
    const auto high = _mm512_cmp_ps_mask (m, _mm512_set1_ps (1.41421356f), _CMP_GT_OQ);
    m = _mm512_mask_mul_ps (m, high, m, _mm512_set1_ps (0.5f));
    e = _mm512_mask_add_ps (_mm512_cvtepi32_ps (exponent), high, _mm512_cvtepi32_ps (exponent), _mm512_set1_ps (1.0f));
}
