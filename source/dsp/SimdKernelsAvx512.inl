// The AVX-512 set's own part of its kernels, included by the source generated for it from
// SimdKernelsSet.cpp.in, which is compiled with -mavx512f -mavx2 -mfma and reached only through
// kernels() after the CPU check.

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

    auto* const lowFrames = job.envelopeFrames[0];
    auto* const midFrames = job.envelopeFrames[1];
    auto* const highFrames = job.envelopeFrames[2];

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
