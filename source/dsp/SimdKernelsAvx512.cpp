// Compiled with -mavx512f -mavx2 -mfma; reached only through kernels() after the CPU check.
#include "SimdKernels.h"

// GCC 12's AVX-512 header initialises its "undefined" vectors from themselves, which its own
// -Wuninitialized reports at every intrinsic that uses one (GCC bug 105593, fixed in 12.3).
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
#endif

namespace torvex::simd_avx512
{
namespace
{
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
inline V roundToNearest (V x)
{
    return _mm512_roundscale_ps (x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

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

#include "SimdKernelsSseQuad.inl"

// After the four-lane operations, which it uses.
#include "SimdKernels.inl"

// The band split as elsewhere; all twelve envelopes in one sixteen-lane register (lanes 4j + i:
// band j, character i; the last four lanes stay zero), so one envelope update per frame. The same
// operations in each lane as the literal frame.
void followFrames (const FrameRecurrenceJob& job) noexcept
{
    BandSplitter splitter (job);
    const auto signMask = _mm256_set1_ps (-0.0f);
    constexpr __mmask16 twelveLanes = 0x0fff;

    auto envelopes = _mm512_maskz_loadu_ps (twelveLanes, job.envelopes);
    const auto attack = _mm512_maskz_loadu_ps (twelveLanes, job.attack);
    const auto release = _mm512_maskz_loadu_ps (twelveLanes, job.release);
    const auto attackRest = _mm512_maskz_loadu_ps (twelveLanes, job.attackRest);
    const auto releaseRest = _mm512_maskz_loadu_ps (twelveLanes, job.releaseRest);
    // From the row's pairwise maxima (lane 2 the low band, 6 band 1, 4 band 2) to four lanes each.
    const auto spreadPeaks = _mm512_setr_epi32 (2, 2, 2, 2, 6, 6, 6, 6, 4, 4, 4, 4, 2, 2, 2, 2);

    auto* const lowFrames = job.envelopeFrames;
    auto* const midFrames = job.envelopeFrames + engineChunkFrames * 4;
    auto* const highFrames = job.envelopeFrames + 2 * engineChunkFrames * 4;

    for (int n = 0; n < job.numFrames; ++n)
    {
        const auto upper = splitter.advance (n);
        const auto& splitState = splitter.state;

        const auto magnitude = _mm256_andnot_ps (signMask, _mm256_set_m128 (upper, splitState));
        const auto pairPeaks = _mm256_max_ps (magnitude, _mm256_permute_ps (magnitude, _MM_SHUFFLE (2, 3, 0, 1)));
        const auto peaks = _mm512_permutexvar_ps (spreadPeaks, _mm512_castps256_ps512 (pairPeaks));

        const auto rising = _mm512_cmp_ps_mask (peaks, envelopes, _CMP_GT_OQ);
        const auto attacking = _mm512_add_ps (_mm512_mul_ps (attackRest, peaks), _mm512_mul_ps (attack, envelopes));
        const auto releasing = _mm512_add_ps (_mm512_mul_ps (releaseRest, peaks), _mm512_mul_ps (release, envelopes));
        envelopes = _mm512_mask_blend_ps (rising, releasing, attacking);
        _mm_storeu_ps (lowFrames + n * 4, _mm512_castps512_ps128 (envelopes));
        _mm_storeu_ps (midFrames + n * 4, _mm512_extractf32x4_ps (envelopes, 1));
        _mm_storeu_ps (highFrames + n * 4, _mm512_extractf32x4_ps (envelopes, 2));
    }

    _mm_storeu_ps (job.splitState, splitter.state);
    _mm512_mask_storeu_ps (job.envelopes, twelveLanes, envelopes);
}

} // namespace

const SimdKernels& kernels() noexcept
{
    static constexpr SimdKernels table { InstructionSet::avx512,
                                         followFrames,
                                         shapeCharacterKernel,
                                         halfBandEvenKernel,
                                         largestKernel,
                                         sanitiseKernel,
                                         weightedPeakKernel,
                                         mixKernel,
                                         tanhArray,
                                         exp10Array,
                                         log10Array };
    return table;
}

} // namespace torvex::simd_avx512
