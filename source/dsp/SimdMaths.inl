// The kernels' vector maths, written against the lane operations of the including set (see
// SimdKernels.inl): included inside the set's namespace, after its lane operations.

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
