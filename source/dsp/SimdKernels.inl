// The vector kernels, written once against a small set of lane operations (V, lanes, load, store,
// set1, add, sub, mul, div, mulAdd, min, max, magnitude, largestLane, equal, greater, greaterEqual,
// select, bitAnd, roundToNearest, scaleByPowerOfTwo, exponentAndMantissa) that the including file
// defines for its instruction set inside its own namespace. The comparisons give a mask that only
// select and bitAnd take: a vector of all-ones lanes up to AVX2 and on NEON, a mask register with
// AVX-512, four flags in the portable set. The frame recurrences work on four lanes whatever the
// width, through a second, four-lane set (Quad, quadLoad, quadStore, quadAdd, quadSub, quadMul,
// quadMagnitude, quadMax, quadSwapPairs, quadBroadcast<lane>, quadGreater, quadChoose, quadStereo,
// quadLowHalves). No header is included here and nothing here is shared with another translation
// unit, so no function compiled for a wider instruction set can be linked into a narrower path.
// The vector maths (exponential, logarithm, hyperbolic tangent) are SimdMaths.inl, which the
// reference's accuracy tests build on every set too.

#include "SimdMaths.inl"

// What a band's gain computer and saturator take from the Amount alone. The saturator's blend
// (tanh (v drive) / drive - v) a + v is computed as tanh (v drive) (a / drive) + v (1 - a): the
// same value in two multiplies and one fused step fewer.
struct AmountTerms
{
    V slope, drive, saturatedShare, cleanShare, makeupDb;
};

inline AmountTerms amountTerms (const BandTuning& band, V a)
{
    const auto one = set1 (1.0f);
    const auto effectiveRatio = add (mul (set1 (band.ratio - 1.0f), a), one);
    const auto drive = add (mul (set1 (band.drive - 1.0f), a), one);
    return { sub (one, div (one, effectiveRatio)), drive, div (a, drive), sub (one, a), mul (a, set1 (band.makeupDb)) };
}

inline V trimGain (float trimDb, V a)
{
    return exp10Vector (mul (mul (a, set1 (trimDb)), set1 (0.05f)));
}

// Both channels' band split, one frame at a time, shared by every instruction set's recurrences:
// the state in lanes (high L, high R, low L, low R) advances with the literal frame's operations,
// and each frame's six band samples go to their runs.
struct BandSplitter
{
    const float* left;
    const float* right;
    float* low[2];
    float* mid[2];
    float* high[2];
    Quad coef;
    Quad state;
    Quad zero;
    bool stereo;
    bool silentSamples;

    explicit BandSplitter (const FrameRecurrenceJob& job) noexcept
        : left (job.input[0])
        , right (job.input[1])
        , low { job.bands[0][0], job.bands[1][0] }
        , mid { job.bands[0][1], job.bands[1][1] }
        , high { job.bands[0][2], job.bands[1][2] }
        , coef (quadLoad (job.splitCoef))
        , state (quadLoad (job.splitState))
        , zero (quadStereo (0.0f, 0.0f))
        , stereo (job.numChannels > 1)
        , silentSamples (hasSilentSample (job))
    {
    }

    // Whether some sample of the run is 0 (a subnormal too, with denormals off); the right channel
    // of a mono run, always 0, does not count.
    static bool hasSilentSample (const FrameRecurrenceJob& job) noexcept
    {
        int silent = 0; // counted without a branch, so the loop vectorises

        for (int ch = 0; ch < job.numChannels; ++ch)
            for (int n = 0; n < job.numFrames; ++n)
                silent += job.input[ch][n] == 0.0f ? 1 : 0;

        return silent > 0;
    }

    // Advances to frame n and returns (band 2 L, band 2 R, band 1 L, band 1 R), that is
    // (x - high, high - low) per channel; band 0 is the low state itself.
    Quad advance (int n) noexcept
    {
        const auto x = quadStereo (left[n], right[n]);
        const auto step = quadMul (quadSub (x, state), coef);

        // A step below the smallest normal float is flushed to zero (the processor runs with
        // denormals off), which on silent input would hold a tiny state, and the bands with it,
        // off zero for good: such a state drops to zero, where the filter was heading. Only a frame
        // with a silent sample can stall, so a run without one never tests, and the test stays off
        // the recurrence's chain.
        if (silentSamples && (left[n] == 0.0f || (stereo && right[n] == 0.0f)))
        {
            const auto moving = quadGreater (quadMax (quadMagnitude (step), quadMagnitude (x)), zero);
            state = quadChoose (moving, quadAdd (step, state), zero);
        }
        else
        {
            state = quadAdd (step, state);
        }

        const auto upper = quadSub (quadLowHalves (x, state), state);

        alignas (16) float lanesOut[8];
        quadStore (lanesOut, state);
        quadStore (lanesOut + 4, upper);
        low[0][n] = lanesOut[2];
        low[1][n] = lanesOut[3];
        high[0][n] = lanesOut[4];
        high[1][n] = lanesOut[5];
        mid[0][n] = lanesOut[6];
        mid[1][n] = lanesOut[7];
        return upper;
    }
};

// The band split and envelope followers, frame by frame, in four-lane registers (see
// FrameRecurrenceJob). Both the attack and the release step are computed and one is picked
// (quadChoose: bitwise where that is quickest), exact, and the compare no longer lies on the
// frame-to-frame dependency chain ahead of the multiplies. Multiplies and adds stay separate, as
// in the literal frame.
inline void followFramesKernel (const FrameRecurrenceJob& job) noexcept
{
    BandSplitter splitter (job);
    Quad envelopes[numBands], attack[numBands], release[numBands], attackRest[numBands], releaseRest[numBands];

    for (int j = 0; j < numBands; ++j)
    {
        envelopes[j] = quadLoad (job.envelopes + 4 * j);
        attack[j] = quadLoad (job.attack + 4 * j);
        release[j] = quadLoad (job.release + 4 * j);
        attackRest[j] = quadLoad (job.attackRest + 4 * j);
        releaseRest[j] = quadLoad (job.releaseRest + 4 * j);
    }

    for (int n = 0; n < job.numFrames; ++n)
    {
        const auto upper = splitter.advance (n);
        const auto& splitState = splitter.state;

        const auto upperMagnitude = quadMagnitude (upper);
        const auto lowMagnitude = quadMagnitude (splitState);
        const auto upperPeaks = quadMax (upperMagnitude, quadSwapPairs (upperMagnitude));
        const auto lowPeaks = quadMax (lowMagnitude, quadSwapPairs (lowMagnitude));
        const Quad peaks[numBands] = { quadBroadcast<2> (lowPeaks),
                                       quadBroadcast<2> (upperPeaks),
                                       quadBroadcast<0> (upperPeaks) };

        for (int j = 0; j < numBands; ++j)
        {
            const auto rising = quadGreater (peaks[j], envelopes[j]);
            const auto attacking = quadAdd (quadMul (attackRest[j], peaks[j]), quadMul (attack[j], envelopes[j]));
            const auto releasing = quadAdd (quadMul (releaseRest[j], peaks[j]), quadMul (release[j], envelopes[j]));
            envelopes[j] = quadChoose (rising, attacking, releasing);
            quadStore (job.envelopeFrames[j] + n * 4, envelopes[j]);
        }
    }

    quadStore (job.splitState, splitter.state);

    for (int j = 0; j < numBands; ++j)
        quadStore (job.envelopes + 4 * j, envelopes[j]);
}

// One character over a run of frames, in three passes of short loops whose iterations are
// independent, so the CPU overlaps consecutive vectors instead of waiting on each band's long chain
// of logarithm, power and hyperbolic tangent: (1) every compressed band's gain computer, (2) every
// compressed band's saturator per channel, summed in band order as the literal frame sums, (3) the
// character's mix into the output, with the uncompressed bands lifted. With amountSteady the Amount
// is one value for the whole run, so everything derived from it alone is computed once, by the
// same operations, instead of per frame.
template <bool amountSteady>
inline void shapeCharacterRun (const CharacterShapeJob& job) noexcept
{
    int compressed[numBands], lifted[numBands];
    int numCompressed = 0, numLifted = 0;

    for (int j = 0; j < numBands; ++j)
    {
        if (job.bandTunings[j].compressed)
            compressed[numCompressed++] = j;
        else
            lifted[numLifted++] = j;
    }

    const auto numFrames = job.numFrames;
    const auto zero = set1 (0.0f);

    alignas (32) float gains[numBands][maxRunFrames];
    alignas (32) float drives[numBands][maxRunFrames]; // only while the Amount ramps
    alignas (32) float saturatedShares[numBands][maxRunFrames]; // only while the Amount ramps
    alignas (32) float largestReduction[maxRunFrames];
    alignas (32) float accumulator[maxChannels][maxRunFrames];

    AmountTerms steadyTerms[numBands] {};

    if constexpr (amountSteady)
    {
        const auto a = set1 (job.amount[0]);

        for (int k = 0; k < numCompressed; ++k)
            steadyTerms[compressed[k]] = amountTerms (job.bandTunings[compressed[k]], a);
    }

    for (int k = 0; k < numCompressed; ++k)
    {
        const auto j = compressed[k];
        const auto& band = job.bandTunings[j];
        const auto* envelopeRun = job.envelope[j];
        const auto negativeThreshold = set1 (-band.thresholdDb);

        for (int n = 0; n < numFrames; n += lanes)
        {
            AmountTerms terms;

            if constexpr (amountSteady)
            {
                terms = steadyTerms[j];
            }
            else
            {
                terms = amountTerms (band, load (job.amount + n));
                store (drives[j] + n, terms.drive);
                store (saturatedShares[j] + n, terms.saturatedShare);
            }

            const auto envelope = max (load (envelopeRun + n), set1 (envelopeFloor));
            // 20 log10 x - threshold as one scaling of ln x: 20 / ln 10 dB per neper.
            const auto over = mulAdd (lnVector (envelope), set1 (8.68588963806503655f), negativeThreshold);
            const auto kneeOver = add (over, set1 (kneeHalfWidthDb));
            const auto kneeReduction =
                mul (mul (mul (kneeOver, terms.slope), kneeOver), set1 (1.0f / kneeCurveDivisorDb));
            const auto reduction = select (greaterEqual (over, set1 (kneeHalfWidthDb)),
                                           mul (terms.slope, over),
                                           select (greater (over, set1 (-kneeHalfWidthDb)), kneeReduction, zero));
            store (gains[j] + n, exp10Vector (mul (sub (terms.makeupDb, reduction), set1 (0.05f))));
            const auto previous = k == 0 ? zero : load (largestReduction + n);
            store (largestReduction + n, max (reduction, previous));
        }
    }

    for (int ch = 0; ch < job.numChannels; ++ch)
    {
        auto* sum = accumulator[ch];

        for (int k = 0; k < numCompressed; ++k)
        {
            const auto j = compressed[k];
            const auto* bandRun = job.bands[ch][j];
            const auto* gainRun = gains[j];
            const auto first = k == 0;

            for (int n = 0; n < numFrames; n += lanes)
            {
                const auto drive = amountSteady ? steadyTerms[j].drive : load (drives[j] + n);
                const auto saturatedShare =
                    amountSteady ? steadyTerms[j].saturatedShare : load (saturatedShares[j] + n);
                const auto cleanShare =
                    amountSteady ? steadyTerms[j].cleanShare : sub (set1 (1.0f), load (job.amount + n));
                const auto v = mul (load (gainRun + n), load (bandRun + n));
                const auto blended = mulAdd (tanhVector (mul (v, drive)), saturatedShare, mul (v, cleanShare));
                store (sum + n, add (blended, first ? zero : load (sum + n)));
            }
        }
    }

    V steadyTrim = zero, steadyLifts[numBands] = { zero, zero, zero };

    if constexpr (amountSteady)
    {
        const auto a = set1 (job.amount[0]);
        steadyTrim = trimGain (job.trimDb, a);

        for (int k = 0; k < numLifted; ++k)
            steadyLifts[k] = trimGain (job.bandTunings[lifted[k]].liftDb, a);
    }

    for (int n = 0; n < numFrames; n += lanes)
    {
        const auto a = amountSteady ? set1 (job.amount[0]) : load (job.amount + n);
        const auto w = load (job.weight + n);
        const auto trim = amountSteady ? steadyTrim : trimGain (job.trimDb, a);
        V lifts[numBands];

        for (int k = 0; k < numLifted; ++k)
            lifts[k] = amountSteady ? steadyLifts[k] : trimGain (job.bandTunings[lifted[k]].liftDb, a);

        const auto engaged = greater (w, zero);
        const auto processed = bitAnd (engaged, greater (a, zero));

        for (int ch = 0; ch < job.numChannels; ++ch)
        {
            const auto previous = load (job.output[ch] + n);
            auto shaped = mul (trim, load (accumulator[ch] + n));

            for (int k = 0; k < numLifted; ++k)
                shaped = add (shaped, mul (lifts[k], load (job.bands[ch][lifted[k]] + n)));

            const auto passed = add (mul (w, load (job.input[ch] + n)), previous);
            const auto contribution = select (processed, add (mul (shaped, w), previous), passed);
            store (job.output[ch] + n, select (engaged, contribution, previous));
        }

        const auto previousReduction = load (job.gainReduction + n);
        store (job.gainReduction + n,
               select (processed, add (mul (load (largestReduction + n), w), previousReduction), previousReduction));
    }
}

inline void shapeCharacterKernel (const CharacterShapeJob& job) noexcept
{
    if (job.amountSteady)
        shapeCharacterRun<true> (job);
    else
        shapeCharacterRun<false> (job);
}

// Four output vectors at once so four accumulation chains overlap; each output still sums its
// taps in ascending order with separate multiply and add, exactly as the scalar FIR does.
inline void halfBandEvenKernel (const HalfBandJob& job) noexcept
{
    const auto* h = job.history;
    const auto span = job.span;
    int i = 0;

    for (; i + 4 * lanes <= job.numOutputs; i += 4 * lanes)
    {
        V acc[4] = { set1 (0.0f), set1 (0.0f), set1 (0.0f), set1 (0.0f) };

        for (int p = 0; p < job.numTaps; ++p)
        {
            const auto c = set1 (job.taps[p]);

            for (int u = 0; u < 4; ++u)
            {
                const auto base = i + u * lanes;
                acc[u] = add (acc[u], mul (add (load (h + base + p), load (h + base + span - p)), c));
            }
        }

        for (int u = 0; u < 4; ++u)
            store (job.out + i + u * lanes, acc[u]);
    }

    for (; i + lanes <= job.numOutputs; i += lanes)
    {
        auto acc = set1 (0.0f);

        for (int p = 0; p < job.numTaps; ++p)
            acc = add (acc, mul (add (load (h + i + p), load (h + i + span - p)), set1 (job.taps[p])));

        store (job.out + i, acc);
    }

    for (; i < job.numOutputs; ++i)
    {
        auto acc = 0.0f;

        for (int p = 0; p < job.numTaps; ++p)
            acc += (h[i + p] + h[i + span - p]) * job.taps[p];

        job.out[i] = acc;
    }
}

// The first n lanes (n at most lanes) through a local array: the rest read as 0, and nothing past
// the n values is touched.
inline V loadUpTo (const float* p, int n) noexcept
{
    if (n == lanes)
        return load (p);

    float partial[lanes] = {};

    for (int k = 0; k < n; ++k)
        partial[k] = p[k];

    return load (partial);
}

inline void storeUpTo (float* p, V v, int n) noexcept
{
    if (n == lanes)
        return store (p, v);

    float partial[lanes];
    store (partial, v);

    for (int k = 0; k < n; ++k)
        p[k] = partial[k];
}

// Runs body (first frame, lanes used) over count frames: whole vectors, then one partial vector
// whose body reads with loadUpTo and writes with storeUpTo, so a run of any length needs no scalar
// copy of the arithmetic.
template <typename Body>
inline void forEachVector (int count, Body&& body) noexcept
{
    int i = 0;

    for (; i + lanes <= count; i += lanes)
        body (i, lanes);

    if (i < count)
        body (i, count - i);
}

inline float largestKernel (const float* values, int count) noexcept
{
    auto largest = set1 (0.0f);
    forEachVector (count, [&] (int i, int n) { largest = max (largest, loadUpTo (values + i, n)); });
    return largestLane (largest);
}

// Non-finite samples become 0 (x - x is 0 only for finite x), the rest are clamped to +-limit.
inline float sanitiseKernel (const float* in, float* out, int count, float limit) noexcept
{
    const auto zero = set1 (0.0f);
    auto peak = zero;

    forEachVector (count,
                   [&] (int i, int n)
                   {
                       const auto x = loadUpTo (in + i, n);
                       const auto clamped = min (max (x, set1 (-limit)), set1 (limit));
                       const auto s = select (equal (sub (x, x), zero), clamped, zero);
                       storeUpTo (out + i, s, n);
                       peak = max (peak, magnitude (s));
                   });

    return largestLane (peak);
}

inline float weightedPeakKernel (const WeightedPeakJob& job) noexcept
{
    auto peak = set1 (0.0f);

    forEachVector (job.count,
                   [&] (int i, int n)
                   {
                       auto sum = set1 (0.0f);

                       for (int k = 0; k < job.numTerms; ++k)
                           sum = add (sum, mul (loadUpTo (job.weights[k] + i, n), set1 (job.values[k])));

                       peak = max (peak, sum);
                   });

    return largestLane (peak);
}

// y = d + e (g (wet m + (1 - m) d) - d), with separate multiplies and adds on every instruction
// set, so the signal path sounds the same on every CPU; a non-finite y becomes 0.
inline float mixKernel (const MixJob& job) noexcept
{
    const auto zero = set1 (0.0f);
    const auto one = set1 (1.0f);
    auto peak = zero;

    forEachVector (job.count,
                   [&] (int i, int n)
                   {
                       auto wet = zero;

                       for (int w = 0; w < job.numWet; ++w)
                           wet = add (wet, mul (loadUpTo (job.wetWeights[w] + i, n), loadUpTo (job.wet[w] + i, n)));

                       const auto d = loadUpTo (job.dry + i, n);
                       const auto m = loadUpTo (job.mix + i, n);
                       const auto mixed = add (mul (wet, m), mul (sub (one, m), d));
                       const auto gained = mul (loadUpTo (job.gain + i, n), mixed);
                       const auto y = add (d, mul (loadUpTo (job.engage + i, n), sub (gained, d)));
                       const auto finiteY = select (equal (sub (y, y), zero), y, zero);
                       storeUpTo (job.out + i, finiteY, n);
                       peak = max (peak, magnitude (finiteY));
                   });

    return largestLane (peak);
}
