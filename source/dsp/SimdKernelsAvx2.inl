// The AVX2 set's own part of its kernels, included by the source generated for it from
// SimdKernelsSet.cpp.in, which is compiled with -mavx2 -mfma and reached only through kernels() after
// the CPU check.

#include "SimdKernelsSseQuad.inl"

// After the four-lane operations, which it uses.
#include "SimdKernels.inl"

// The generic recurrences with the low and mid bands' envelopes side by side in one eight-lane
// register: two envelope updates per frame instead of three, the same operations in each lane.
void followFrames (const FrameRecurrenceJob& job) noexcept
{
    BandSplitter splitter (job);
    const auto signMask = _mm_set1_ps (-0.0f);

    auto lowMid = _mm256_loadu_ps (job.envelopes);
    const auto lowMidAttack = _mm256_loadu_ps (job.attack);
    const auto lowMidRelease = _mm256_loadu_ps (job.release);
    const auto lowMidAttackRest = _mm256_loadu_ps (job.attackRest);
    const auto lowMidReleaseRest = _mm256_loadu_ps (job.releaseRest);
    auto high = _mm_loadu_ps (job.envelopes + 8);
    const auto highAttack = _mm_loadu_ps (job.attack + 8);
    const auto highRelease = _mm_loadu_ps (job.release + 8);
    const auto highAttackRest = _mm_loadu_ps (job.attackRest + 8);
    const auto highReleaseRest = _mm_loadu_ps (job.releaseRest + 8);

    auto* const lowFrames = job.envelopeFrames[0];
    auto* const midFrames = job.envelopeFrames[1];
    auto* const highFrames = job.envelopeFrames[2];

    for (int n = 0; n < job.numFrames; ++n)
    {
        const auto upper = splitter.advance (n);
        const auto& splitState = splitter.state;

        const auto upperMagnitude = _mm_andnot_ps (signMask, upper);
        const auto lowMagnitude = _mm_andnot_ps (signMask, splitState);
        constexpr int pairSwap = _MM_SHUFFLE (2, 3, 0, 1);
        const auto upperPeaks = _mm_max_ps (upperMagnitude, _mm_shuffle_ps (upperMagnitude, upperMagnitude, pairSwap));
        const auto lowPeaks = _mm_max_ps (lowMagnitude, _mm_shuffle_ps (lowMagnitude, lowMagnitude, pairSwap));
        const auto lowMidPeak = _mm256_set_m128 (_mm_shuffle_ps (upperPeaks, upperPeaks, _MM_SHUFFLE (2, 2, 2, 2)),
                                                 _mm_shuffle_ps (lowPeaks, lowPeaks, _MM_SHUFFLE (2, 2, 2, 2)));
        const auto highPeak = _mm_shuffle_ps (upperPeaks, upperPeaks, _MM_SHUFFLE (0, 0, 0, 0));

        const auto lowMidRising = _mm256_cmp_ps (lowMidPeak, lowMid, _CMP_GT_OQ);
        const auto lowMidAttacking =
            _mm256_add_ps (_mm256_mul_ps (lowMidAttackRest, lowMidPeak), _mm256_mul_ps (lowMidAttack, lowMid));
        const auto lowMidReleasing =
            _mm256_add_ps (_mm256_mul_ps (lowMidReleaseRest, lowMidPeak), _mm256_mul_ps (lowMidRelease, lowMid));
        lowMid = _mm256_blendv_ps (lowMidReleasing, lowMidAttacking, lowMidRising);
        _mm_storeu_ps (lowFrames + n * 4, _mm256_castps256_ps128 (lowMid));
        _mm_storeu_ps (midFrames + n * 4, _mm256_extractf128_ps (lowMid, 1));

        const auto highRising = _mm_cmpgt_ps (highPeak, high);
        const auto highAttacking = _mm_add_ps (_mm_mul_ps (highAttackRest, highPeak), _mm_mul_ps (highAttack, high));
        const auto highReleasing = _mm_add_ps (_mm_mul_ps (highReleaseRest, highPeak), _mm_mul_ps (highRelease, high));
        high = _mm_blendv_ps (highReleasing, highAttacking, highRising);
        _mm_storeu_ps (highFrames + n * 4, high);
    }

    _mm_storeu_ps (job.splitState, splitter.state);
    _mm256_storeu_ps (job.envelopes, lowMid);
    _mm_storeu_ps (job.envelopes + 8, high);
}
