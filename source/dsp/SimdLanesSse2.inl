// The SSE2 set's lane operations (see SimdKernels.inl), one table for the product's kernels
// and for the reference's vector maths. Included inside the set's namespace, after its intrinsics.

using V = __m128;
constexpr int lanes = 4;

inline V load (const float* p)
{
    return _mm_loadu_ps (p);
}
inline void store (float* p, V v)
{
    _mm_storeu_ps (p, v);
}
inline V set1 (float x)
{
    return _mm_set1_ps (x);
}
inline V add (V a, V b)
{
    return _mm_add_ps (a, b);
}
inline V sub (V a, V b)
{
    return _mm_sub_ps (a, b);
}
inline V mul (V a, V b)
{
    return _mm_mul_ps (a, b);
}
inline V div (V a, V b)
{
    return _mm_div_ps (a, b);
}
inline V mulAdd (V a, V b, V c)
{
    return _mm_add_ps (_mm_mul_ps (a, b), c);
}
inline V min (V a, V b)
{
    return _mm_min_ps (a, b);
}
inline V max (V a, V b)
{
    return _mm_max_ps (a, b);
}
inline V greater (V a, V b)
{
    return _mm_cmpgt_ps (a, b);
}
inline V greaterEqual (V a, V b)
{
    return _mm_cmpge_ps (a, b);
}
inline V bitAnd (V a, V b)
{
    return _mm_and_ps (a, b);
}
inline V select (V mask, V ifTrue, V ifFalse)
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}
inline V equal (V a, V b)
{
    return _mm_cmpeq_ps (a, b);
}
inline V magnitude (V x)
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
}
inline float largestLane (V v)
{
    v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)));
    v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
    return _mm_cvtss_f32 (v);
}
inline V roundToNearest (V x)
{
    return _mm_cvtepi32_ps (_mm_cvtps_epi32 (x));
}

inline V scaleByPowerOfTwo (V x, V n)
{
    const auto bits = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvtps_epi32 (n), _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (x, _mm_castsi128_ps (bits));
}

inline void exponentAndMantissa (V x, V& e, V& m)
{
    const auto bits = _mm_castps_si128 (x);
    const auto exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
    m = _mm_castsi128_ps (
        _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const auto high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    m = select (high, _mm_mul_ps (m, _mm_set1_ps (0.5f)), m);
    e = _mm_add_ps (_mm_cvtepi32_ps (exponent), _mm_and_ps (high, _mm_set1_ps (1.0f)));
}
