// The AVX2 with FMA set's lane operations (see SimdKernels.inl), one table for the product's kernels
// and for the reference's vector maths. Included inside the set's namespace, after its intrinsics.

using V = __m256;
constexpr int lanes = 8;

inline V load (const float* p)
{
    return _mm256_loadu_ps (p);
}
inline void store (float* p, V v)
{
    _mm256_storeu_ps (p, v);
}
inline V set1 (float x)
{
    return _mm256_set1_ps (x);
}
inline V add (V a, V b)
{
    return _mm256_add_ps (a, b);
}
inline V sub (V a, V b)
{
    return _mm256_sub_ps (a, b);
}
inline V mul (V a, V b)
{
    return _mm256_mul_ps (a, b);
}
inline V div (V a, V b)
{
    return _mm256_div_ps (a, b);
}
inline V mulAdd (V a, V b, V c)
{
    return _mm256_fmadd_ps (a, b, c);
}
inline V min (V a, V b)
{
    return _mm256_min_ps (a, b);
}
inline V max (V a, V b)
{
    return _mm256_max_ps (a, b);
}
inline V greater (V a, V b)
{
    return _mm256_cmp_ps (a, b, _CMP_GT_OQ);
}
inline V greaterEqual (V a, V b)
{
    return _mm256_cmp_ps (a, b, _CMP_GE_OQ);
}
inline V bitAnd (V a, V b)
{
    return _mm256_and_ps (a, b);
}
inline V select (V mask, V ifTrue, V ifFalse)
{
    return _mm256_blendv_ps (ifFalse, ifTrue, mask);
}
inline V equal (V a, V b)
{
    return _mm256_cmp_ps (a, b, _CMP_EQ_OQ);
}
inline V magnitude (V x)
{
    return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
}
inline float largestLane (V v)
{
    auto half = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    half = _mm_max_ps (half, _mm_shuffle_ps (half, half, _MM_SHUFFLE (2, 3, 0, 1)));
    half = _mm_max_ps (half, _mm_shuffle_ps (half, half, _MM_SHUFFLE (1, 0, 3, 2)));
    return _mm_cvtss_f32 (half);
}
inline V roundToNearest (V x)
{
    return _mm256_round_ps (x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

inline V scaleByPowerOfTwo (V x, V n)
{
    const auto bits = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvtps_epi32 (n), _mm256_set1_epi32 (127)), 23);
    return _mm256_mul_ps (x, _mm256_castsi256_ps (bits));
}

inline void exponentAndMantissa (V x, V& e, V& m)
{
    const auto bits = _mm256_castps_si256 (x);
    const auto exponent = _mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (127));
    m = _mm256_castsi256_ps (
        _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f800000)));
    const auto high = _mm256_cmp_ps (m, _mm256_set1_ps (1.41421356f), _CMP_GT_OQ);
    m = select (high, _mm256_mul_ps (m, _mm256_set1_ps (0.5f)), m);
    e = _mm256_add_ps (_mm256_cvtepi32_ps (exponent), _mm256_and_ps (high, _mm256_set1_ps (1.0f)));
}
