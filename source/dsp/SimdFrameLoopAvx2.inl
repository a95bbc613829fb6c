// The band split and envelope followers for CPUs with AVX2, included by the AVX2 and AVX-512
// kernel files inside their own namespaces (the recurrences are latency-bound, so wider registers
// than these gain nothing). Needs SimdKernels.h and immintrin.h before it.

// The generic recurrences with the low and mid bands' envelopes side by side in one eight-lane
// register: two envelope updates per frame instead of three, the same operations in each lane.
inline void followFrames (const FrameRecurrenceJob& job) noexcept
{
    auto splitState = _mm_loadu_ps (job.splitState);
    const auto splitCoef = _mm_loadu_ps (job.splitCoef);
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

    const auto* left = job.input[0];
    const auto* right = job.input[1];
    float* const lowLeft = job.bands[0][0];
    float* const midLeft = job.bands[0][1];
    float* const highLeft = job.bands[0][2];
    float* const lowRight = job.bands[1][0];
    float* const midRight = job.bands[1][1];
    float* const highRight = job.bands[1][2];
    auto* const lowFrames = job.envelopeFrames;
    auto* const midFrames = job.envelopeFrames + engineChunkFrames * 4;
    auto* const highFrames = job.envelopeFrames + 2 * engineChunkFrames * 4;

    for (int n = 0; n < job.numFrames; ++n)
    {
        const auto pair = _mm_unpacklo_ps (_mm_load_ss (left + n), _mm_load_ss (right + n));
        const auto x = _mm_movelh_ps (pair, pair);
        splitState = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x, splitState), splitCoef), splitState);

        // (x - high, high - low) per channel: bands 2 and 1; band 0 is the low state itself.
        const auto upper = _mm_sub_ps (_mm_movelh_ps (x, splitState), splitState);
        alignas (16) float lanesOut[8];
        _mm_store_ps (lanesOut, splitState);
        _mm_store_ps (lanesOut + 4, upper);
        lowLeft[n] = lanesOut[2];
        lowRight[n] = lanesOut[3];
        highLeft[n] = lanesOut[4];
        highRight[n] = lanesOut[5];
        midLeft[n] = lanesOut[6];
        midRight[n] = lanesOut[7];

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
        const auto highReleasing =
            _mm_add_ps (_mm_mul_ps (highReleaseRest, highPeak), _mm_mul_ps (highRelease, high));
        high = _mm_blendv_ps (highReleasing, highAttacking, highRising);
        _mm_storeu_ps (highFrames + n * 4, high);
    }

    _mm_storeu_ps (job.splitState, splitState);
    _mm256_storeu_ps (job.envelopes, lowMid);
    _mm_storeu_ps (job.envelopes + 8, high);
}
