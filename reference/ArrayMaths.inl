// The vector maths over an array of any length: whole vectors, then the rest through a padded
// vector. Included inside a set's namespace, after its lane operations and SimdMaths.inl.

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
