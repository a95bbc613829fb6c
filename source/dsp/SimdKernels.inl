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

// e^r times 2^n for |r| <= 0.35: a degree-7 Taylor polynomial, whose truncation error there is
// below 2e-9 relative, evaluated in Estrin's scheme (pairs, then pairs of pairs) so its chain of
// dependent steps is half as long as Horner's and the CPU keeps more frames in flight.
inline V expReduced (V r, V n)
{
    const auto r2 = mul (r, r);
    const auto r4 = mul (r2, r2);
    const auto p01 = mulAdd (r, set1 (1.0f), set1 (1.0f));
    const auto p23 = mulAdd (r, set1 (1.0f / 6.0f), set1 (0.5f));
    const auto p45 = mulAdd (r, set1 (1.0f / 120.0f), set1 (1.0f / 24.0f));
    const auto p67 = mulAdd (r, set1 (1.0f / 5040.0f), set1 (1.0f / 720.0f));
    const auto p = mulAdd (r4, mulAdd (r2, p67, p45), mulAdd (r2, p23, p01));
    return scaleByPowerOfTwo (p, n);
}

// 10^y for y in [-37, 37]: reduced to 10^f with |f| <= 0.151 (log10 2 split so n * log10Of2Hi is
// exact), then e^(f ln 10).
inline V exp10Vector (V y)
{
    constexpr float log10Of2Hi = 0.301025390625f;
    constexpr float log10Of2Lo = 4.60503898119521e-06f;
    y = min (max (y, set1 (-37.5f)), set1 (38.0f));
    const auto n = roundToNearest (mul (y, set1 (3.32192809488736235f)));
    const auto f = sub (sub (y, mul (n, set1 (log10Of2Hi))), mul (n, set1 (log10Of2Lo)));
    return expReduced (mul (f, set1 (2.30258509299404568f)), n);
}

// ln x for positive normal x: x = 2^e * m with m in [sqrt 0.5, sqrt 2), ln m from the atanh
// series of s = (m - 1) / (m + 1), |s| <= 0.172, to s^9 (truncation below 2e-9 relative).
inline V lnVector (V x)
{
    V e, m;
    exponentAndMantissa (x, e, m);
    const auto s = div (sub (m, set1 (1.0f)), add (m, set1 (1.0f)));
    const auto s2 = mul (s, s);
    const auto s4 = mul (s2, s2);
    const auto p01 = mulAdd (s2, set1 (1.0f / 3.0f), set1 (1.0f));
    const auto p23 = mulAdd (s2, set1 (1.0f / 7.0f), set1 (1.0f / 5.0f));
    const auto p = mulAdd (s4, mulAdd (s4, set1 (1.0f / 9.0f), p23), p01);
    const auto lnM = mul (add (s, s), p);
    constexpr float ln2Hi = 0.693145751953125f;
    constexpr float ln2Lo = 1.42860676533018e-06f;
    return add (mul (e, set1 (ln2Hi)), mulAdd (e, set1 (ln2Lo), lnM));
}

inline V log10Vector (V x)
{
    return mul (lnVector (x), set1 (0.434294481903251828f));
}

// tanh x: a [13/6] odd rational approximation, |x| clamped to 7.90531 where it reaches 1 in
// single precision, both polynomials in Estrin's scheme. No exponential and one division; within 3.5e-7 of tanh
// everywhere, relative and absolute, with or without fused multiply-add.
inline V tanhVector (V x)
{
    const auto limit = set1 (7.90531110763549805f);
    const auto u = min (max (x, sub (set1 (0.0f), limit)), limit);
    const auto u2 = mul (u, u);
    const auto u4 = mul (u2, u2);
    const auto u8 = mul (u4, u4);
    const auto p01 = mulAdd (u2, set1 (6.37261928875436e-04f), set1 (4.89352455891786e-03f));
    const auto p23 = mulAdd (u2, set1 (5.12229709037114e-08f), set1 (1.48572235717979e-05f));
    const auto p45 = mulAdd (u2, set1 (2.00018790482477e-13f), set1 (-8.60467152213735e-11f));
    const auto p = mulAdd (u8, mulAdd (u4, set1 (-2.76076847742355e-16f), p45), mulAdd (u4, p23, p01));
    const auto q01 = mulAdd (u2, set1 (2.26843463243900e-03f), set1 (4.89352518554385e-03f));
    const auto q23 = mulAdd (u2, set1 (1.19825839466702e-06f), set1 (1.18534705686654e-04f));
    const auto q = mulAdd (u4, q23, q01);
    return div (mul (p, u), q);
}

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

    explicit BandSplitter (const FrameRecurrenceJob& job) noexcept
        : left (job.input[0])
        , right (job.input[1])
        , low { job.bands[0][0], job.bands[1][0] }
        , mid { job.bands[0][1], job.bands[1][1] }
        , high { job.bands[0][2], job.bands[1][2] }
        , coef (quadLoad (job.splitCoef))
        , state (quadLoad (job.splitState))
    {
    }

    // Advances to frame n and returns (band 2 L, band 2 R, band 1 L, band 1 R), that is
    // (x - high, high - low) per channel; band 0 is the low state itself.
    Quad advance (int n) noexcept
    {
        const auto x = quadStereo (left[n], right[n]);
        state = quadAdd (quadMul (quadSub (x, state), coef), state);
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

    auto* const envelopeFrames = job.envelopeFrames;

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
            quadStore (envelopeFrames + (j * engineChunkFrames + n) * 4, envelopes[j]);
        }
    }

    quadStore (job.splitState, splitter.state);

    for (int j = 0; j < numBands; ++j)
        quadStore (job.envelopes + 4 * j, envelopes[j]);
}

// One character over a run of frames, in three passes of short loops whose iterations are
// independent, so the CPU overlaps consecutive vectors instead of waiting on each band's long chain
// of logarithm, power and hyperbolic tangent: (1) every band's gain computer, (2) every band's
// saturator per channel, summed in band order as the literal frame sums, (3) the character's mix
// into the output. With amountSteady the Amount is one value for the whole run, so everything
// derived from it alone is computed once, by the same operations, instead of per frame.
template <bool amountSteady>
inline void shapeCharacterRun (const CharacterShapeJob& job) noexcept
{
    const auto isDense = job.character == Dense;
    const auto firstBand = isDense ? 1 : 0;
    const auto numFrames = job.numFrames;
    const auto zero = set1 (0.0f);

    alignas (32) float gains[numBands][engineChunkFrames];
    alignas (32) float drives[numBands][engineChunkFrames]; // only while the Amount ramps
    alignas (32) float saturatedShares[numBands][engineChunkFrames]; // only while the Amount ramps
    alignas (32) float largestReduction[engineChunkFrames];
    alignas (32) float accumulator[2][engineChunkFrames];

    AmountTerms steadyTerms[numBands] {};

    if constexpr (amountSteady)
    {
        const auto a = set1 (job.amount[0]);

        for (int j = firstBand; j < numBands; ++j)
            steadyTerms[j] = amountTerms (job.bandTunings[j], a);
    }

    for (int j = firstBand; j < numBands; ++j)
    {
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
            const auto kneeReduction = mul (mul (mul (kneeOver, terms.slope), kneeOver), set1 (1.0f / 12.0f));
            const auto reduction = select (greaterEqual (over, set1 (kneeHalfWidthDb)),
                                           mul (terms.slope, over),
                                           select (greater (over, set1 (-kneeHalfWidthDb)), kneeReduction, zero));
            store (gains[j] + n, exp10Vector (mul (sub (terms.makeupDb, reduction), set1 (0.05f))));
            const auto previous = j == firstBand ? zero : load (largestReduction + n);
            store (largestReduction + n, max (reduction, previous));
        }
    }

    for (int ch = 0; ch < job.numChannels; ++ch)
    {
        auto* sum = accumulator[ch];

        for (int j = firstBand; j < numBands; ++j)
        {
            const auto* bandRun = job.bands[ch][j];
            const auto* gainRun = gains[j];
            const auto first = j == firstBand;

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

    V steadyTrim = zero, steadyLowGain = zero;

    if constexpr (amountSteady)
    {
        const auto a = set1 (job.amount[0]);
        steadyTrim = trimGain (job.trimDb, a);
        steadyLowGain = trimGain (denseLowBoostDb, a);
    }

    for (int n = 0; n < numFrames; n += lanes)
    {
        const auto a = amountSteady ? set1 (job.amount[0]) : load (job.amount + n);
        const auto w = load (job.weight + n);
        const auto trim = amountSteady ? steadyTrim : trimGain (job.trimDb, a);
        const auto lowGain = amountSteady ? steadyLowGain : (isDense ? trimGain (denseLowBoostDb, a) : zero);
        const auto engaged = greater (w, zero);
        const auto processed = bitAnd (engaged, greater (a, zero));

        for (int ch = 0; ch < job.numChannels; ++ch)
        {
            const auto previous = load (job.output[ch] + n);
            auto shaped = mul (trim, load (accumulator[ch] + n));

            if (isDense)
                shaped = add (shaped, mul (lowGain, load (job.bands[ch][0] + n)));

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

template <V (*function) (V)>
void applyToArray (const float* in, float* out, int count) noexcept
{
    int i = 0;

    for (; i + lanes <= count; i += lanes)
        store (out + i, function (load (in + i)));

    if (i < count)
    {
        float padded[lanes] = {};

        for (int k = 0; k < count - i; ++k)
            padded[k] = in[i + k];

        const auto result = function (load (padded));
        store (padded, result);

        for (int k = 0; k < count - i; ++k)
            out[i + k] = padded[k];
    }
}

inline void tanhArray (const float* in, float* out, int count) noexcept
{
    applyToArray<tanhVector> (in, out, count);
}
inline void exp10Array (const float* in, float* out, int count) noexcept
{
    applyToArray<exp10Vector> (in, out, count);
}
inline void log10Array (const float* in, float* out, int count) noexcept
{
    applyToArray<log10Vector> (in, out, count);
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
