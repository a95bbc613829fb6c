// The vector kernels, written once against a small set of lane operations (V, lanes, load, store,
// set1, add, sub, mul, div, mulAdd, min, max, greater, greaterEqual, select, bitAnd,
// roundToNearest, scaleByPowerOfTwo, exponentAndMantissa) that the including file defines
// for its instruction set inside its own namespace. No header is included here and nothing here is
// shared with another translation unit, so no function compiled for AVX2 can be linked into the
// SSE2 path.

// e^r times 2^n for |r| <= 0.35: a degree-7 Taylor polynomial, whose truncation error there is
// below 2e-9 relative, evaluated in Horner form.
inline V expReduced (V r, V n)
{
    auto p = set1 (1.0f / 5040.0f);
    p = mulAdd (p, r, set1 (1.0f / 720.0f));
    p = mulAdd (p, r, set1 (1.0f / 120.0f));
    p = mulAdd (p, r, set1 (1.0f / 24.0f));
    p = mulAdd (p, r, set1 (1.0f / 6.0f));
    p = mulAdd (p, r, set1 (0.5f));
    p = mulAdd (p, r, set1 (1.0f));
    p = mulAdd (p, r, set1 (1.0f));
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
    auto p = set1 (1.0f / 9.0f);
    p = mulAdd (p, s2, set1 (1.0f / 7.0f));
    p = mulAdd (p, s2, set1 (1.0f / 5.0f));
    p = mulAdd (p, s2, set1 (1.0f / 3.0f));
    p = mulAdd (p, s2, set1 (1.0f));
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
// single precision. No exponential and one division; within 3.5e-7 of tanh everywhere, relative
// and absolute, with or without fused multiply-add.
inline V tanhVector (V x)
{
    const auto limit = set1 (7.90531110763549805f);
    const auto u = min (max (x, sub (set1 (0.0f), limit)), limit);
    const auto u2 = mul (u, u);
    auto p = set1 (-2.76076847742355e-16f);
    p = mulAdd (p, u2, set1 (2.00018790482477e-13f));
    p = mulAdd (p, u2, set1 (-8.60467152213735e-11f));
    p = mulAdd (p, u2, set1 (5.12229709037114e-08f));
    p = mulAdd (p, u2, set1 (1.48572235717979e-05f));
    p = mulAdd (p, u2, set1 (6.37261928875436e-04f));
    p = mulAdd (p, u2, set1 (4.89352455891786e-03f));
    auto q = set1 (1.19825839466702e-06f);
    q = mulAdd (q, u2, set1 (1.18534705686654e-04f));
    q = mulAdd (q, u2, set1 (2.26843463243900e-03f));
    q = mulAdd (q, u2, set1 (4.89352518554385e-03f));
    return div (mul (p, u), q);
}

// What a band's gain computer and saturator take from the Amount alone.
struct AmountTerms
{
    V slope, drive, inverseDrive, makeupDb;
};

inline AmountTerms amountTerms (const BandTuning& band, V a)
{
    const auto one = set1 (1.0f);
    const auto effectiveRatio = add (mul (set1 (band.ratio - 1.0f), a), one);
    const auto drive = add (mul (set1 (band.drive - 1.0f), a), one);
    return { sub (one, div (one, effectiveRatio)), drive, div (one, drive), mul (a, set1 (band.makeupDb)) };
}

inline V trimGain (float trimDb, V a)
{
    return exp10Vector (mul (mul (a, set1 (trimDb)), set1 (0.05f)));
}

// With amountSteady the Amount is one value for the whole run, so everything derived from it alone
// is computed once, by the same operations, instead of per frame.
template <bool amountSteady>
inline void shapeCharacterRun (const CharacterShapeJob& job) noexcept
{
    const auto isDense = job.character == Dense;
    const auto firstBand = isDense ? 1 : 0;
    const auto zero = set1 (0.0f);
    constexpr float kneeHalfWidthDb = 3.0f;
    constexpr float denseLowBoostDb = 1.5f;

    AmountTerms steadyTerms[numBands] {};
    V steadyTrim = zero, steadyLowGain = zero;

    if constexpr (amountSteady)
    {
        const auto a = set1 (job.amount[0]);

        for (int j = firstBand; j < numBands; ++j)
            steadyTerms[j] = amountTerms (job.bandTunings[j], a);

        steadyTrim = trimGain (job.trimDb, a);
        steadyLowGain = trimGain (denseLowBoostDb, a);
    }

    for (int n = 0; n < job.numFrames; n += lanes)
    {
        const auto a = amountSteady ? set1 (job.amount[0]) : load (job.amount + n);
        const auto w = load (job.weight + n);
        V accumulator[2] = { zero, zero };
        auto largestReduction = zero;

        for (int j = firstBand; j < numBands; ++j)
        {
            const auto& band = job.bandTunings[j];
            AmountTerms terms;

            if constexpr (amountSteady)
                terms = steadyTerms[j];
            else
                terms = amountTerms (band, a);

            const auto envelope = max (load (job.envelope[j] + n), set1 (1.0e-12f));
            // 20 log10 x - threshold as one scaling of ln x: 20 / ln 10 dB per neper.
            const auto over = mulAdd (lnVector (envelope), set1 (8.68588963806503655f), set1 (-band.thresholdDb));
            const auto kneeOver = add (over, set1 (kneeHalfWidthDb));
            const auto kneeReduction = mul (mul (mul (kneeOver, terms.slope), kneeOver), set1 (1.0f / 12.0f));
            const auto reduction = select (greaterEqual (over, set1 (kneeHalfWidthDb)),
                                           mul (terms.slope, over),
                                           select (greater (over, set1 (-kneeHalfWidthDb)), kneeReduction, zero));
            const auto gain = exp10Vector (mul (sub (terms.makeupDb, reduction), set1 (0.05f)));
            largestReduction = max (reduction, largestReduction);

            for (int ch = 0; ch < job.numChannels; ++ch)
            {
                const auto v = mul (gain, load (job.bands[ch][j] + n));
                const auto s = mul (tanhVector (mul (v, terms.drive)), terms.inverseDrive);
                accumulator[ch] = add (add (mul (sub (s, v), a), v), accumulator[ch]);
            }
        }

        const auto trim = amountSteady ? steadyTrim : trimGain (job.trimDb, a);
        const auto lowGain = amountSteady ? steadyLowGain : (isDense ? trimGain (denseLowBoostDb, a) : zero);
        const auto engaged = greater (w, zero);
        const auto processed = bitAnd (engaged, greater (a, zero));

        for (int ch = 0; ch < job.numChannels; ++ch)
        {
            const auto previous = load (job.output[ch] + n);
            auto shaped = mul (trim, accumulator[ch]);

            if (isDense)
                shaped = add (shaped, mul (lowGain, load (job.bands[ch][0] + n)));

            const auto passed = add (mul (w, load (job.input[ch] + n)), previous);
            const auto contribution = select (processed, add (mul (shaped, w), previous), passed);
            store (job.output[ch] + n, select (engaged, contribution, previous));
        }

        const auto previousReduction = load (job.gainReduction + n);
        store (job.gainReduction + n,
               select (processed, add (mul (largestReduction, w), previousReduction), previousReduction));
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

inline void tanhArray (const float* in, float* out, int count) noexcept { applyToArray<tanhVector> (in, out, count); }
inline void exp10Array (const float* in, float* out, int count) noexcept { applyToArray<exp10Vector> (in, out, count); }
inline void log10Array (const float* in, float* out, int count) noexcept { applyToArray<log10Vector> (in, out, count); }
