// The portable set's lane operations (see SimdKernels.inl), one table for the product's kernels
// and for the reference's vector maths. Included inside the set's namespace, after its intrinsics.

constexpr int lanes = 4;

struct V
{
    float x[lanes];
};

struct Mask
{
    bool on[lanes];
};

template <typename Lane>
inline V each (Lane&& lane)
{
    V r;

    for (int i = 0; i < lanes; ++i)
        r.x[i] = lane (i);

    return r;
}

template <typename Lane>
inline Mask eachMask (Lane&& lane)
{
    Mask r;

    for (int i = 0; i < lanes; ++i)
        r.on[i] = lane (i);

    return r;
}

inline V load (const float* p)
{
    return each ([&] (int i) { return p[i]; });
}
inline void store (float* p, V v)
{
    for (int i = 0; i < lanes; ++i)
        p[i] = v.x[i];
}
inline V set1 (float x)
{
    return each ([&] (int) { return x; });
}
inline V add (V a, V b)
{
    return each ([&] (int i) { return a.x[i] + b.x[i]; });
}
inline V sub (V a, V b)
{
    return each ([&] (int i) { return a.x[i] - b.x[i]; });
}
inline V mul (V a, V b)
{
    return each ([&] (int i) { return a.x[i] * b.x[i]; });
}
inline V div (V a, V b)
{
    return each ([&] (int i) { return a.x[i] / b.x[i]; });
}
inline V mulAdd (V a, V b, V c)
{
    return add (mul (a, b), c);
}
// b when either is NaN, as SSE's minps and maxps.
inline V min (V a, V b)
{
    return each ([&] (int i) { return a.x[i] < b.x[i] ? a.x[i] : b.x[i]; });
}
inline V max (V a, V b)
{
    return each ([&] (int i) { return a.x[i] > b.x[i] ? a.x[i] : b.x[i]; });
}
inline Mask greater (V a, V b)
{
    return eachMask ([&] (int i) { return a.x[i] > b.x[i]; });
}
inline Mask greaterEqual (V a, V b)
{
    return eachMask ([&] (int i) { return a.x[i] >= b.x[i]; });
}
inline Mask bitAnd (Mask a, Mask b)
{
    return eachMask ([&] (int i) { return a.on[i] && b.on[i]; });
}
inline V select (Mask mask, V ifTrue, V ifFalse)
{
    return each ([&] (int i) { return mask.on[i] ? ifTrue.x[i] : ifFalse.x[i]; });
}
inline Mask equal (V a, V b)
{
    return eachMask ([&] (int i) { return a.x[i] == b.x[i]; });
}
inline V magnitude (V x)
{
    return each ([&] (int i) { return std::fabs (x.x[i]); });
}
inline float largestLane (V v)
{
    const auto a = v.x[0] > v.x[1] ? v.x[0] : v.x[1];
    const auto b = v.x[2] > v.x[3] ? v.x[2] : v.x[3];
    return a > b ? a : b;
}
inline V roundToNearest (V x)
{
    return each ([&] (int i) { return std::nearbyint (x.x[i]); }); // ties to even by default
}

inline float fromBits (std::int32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline std::int32_t toBits (float f)
{
    std::int32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

// n is a whole number in [-126, 127] here (the exponential's reduction), so the biased exponent
// fits its field.
inline V scaleByPowerOfTwo (V x, V n)
{
    return each ([&] (int i) { return x.x[i] * fromBits ((static_cast<std::int32_t> (n.x[i]) + 127) * (1 << 23)); });
}

inline void exponentAndMantissa (V x, V& e, V& m)
{
    for (int i = 0; i < lanes; ++i)
    {
        const auto bits = toBits (x.x[i]);
        const auto exponent =
            static_cast<float> (static_cast<std::int32_t> (static_cast<std::uint32_t> (bits) >> 23) - 127);
        auto mantissa = fromBits ((bits & 0x007fffff) | 0x3f800000);
        const auto high = mantissa > 1.41421356f;
        m.x[i] = high ? mantissa * 0.5f : mantissa;
        e.x[i] = high ? exponent + 1.0f : exponent;
    }
}
