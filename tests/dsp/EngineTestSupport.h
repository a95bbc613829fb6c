#pragma once

#include "dsp/CharacterEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace torvex::testing
{

using Amounts = std::array<float, numCharacters>;

// Subnormal results flushed to zero and subnormal inputs read as zero while it lives, as the
// processor runs the engine (JUCE's ScopedNoDenormals, which this core's tests do not link).
class DenormalsOff
{
public:
#if defined(__x86_64__) || defined(_M_X64)
    DenormalsOff() noexcept
    {
        _mm_setcsr (saved | 0x8040u);
    }
    ~DenormalsOff()
    {
        _mm_setcsr (saved);
    }

private:
    unsigned saved = _mm_getcsr();
#elif defined(__aarch64__)
    DenormalsOff() noexcept
    {
        asm volatile("mrs %0, fpcr" : "=r"(saved));
        const uint64_t flushing = saved | (uint64_t { 1 } << 24);
        asm volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~DenormalsOff()
    {
        asm volatile("msr fpcr, %0" : : "r"(saved));
    }

private:
    uint64_t saved = 0;
#endif
};

// Half a unit in the last place of a float near 1: the largest rounding error of one operation.
constexpr double halfUlpAtOne = 1.0 / 16777216.0;

inline const BandTuning& tuningOf (int character, int band)
{
    return characterTunings[static_cast<size_t> (character)].band[static_cast<size_t> (band)];
}

inline double trimDbOf (int character)
{
    return characterTunings[static_cast<size_t> (character)].trimDb;
}

inline double gainOfDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

inline double levelDbOf (double envelope)
{
    return 20.0 * std::log10 (std::max (envelope, 1.0e-12));
}

// Closed-form soft-knee (6 dB wide) gain reduction of one band at the given Amount, in double
// so that the reference shares none of the engine's single-precision rounding.
inline double referenceGainReductionDb (double levelDb, const BandTuning& band, double amount)
{
    const auto over = levelDb - static_cast<double> (band.thresholdDb);
    const auto slope = 1.0 - 1.0 / ((static_cast<double> (band.ratio) - 1.0) * amount + 1.0);

    if (over <= -3.0)
        return 0.0;

    if (over >= 3.0)
        return slope * over;

    return slope * (over + 3.0) * (over + 3.0) / 12.0;
}

// The largest band reduction of one character at the engine's present envelopes; Dense's low band
// never counts.
inline double referenceCharacterReductionDb (const CharacterEngine& engine, int character, double amount)
{
    auto largest = 0.0;

    for (int band = (character == Dense ? 1 : 0); band < numBands; ++band)
        largest = std::max (largest,
                            referenceGainReductionDb (
                                levelDbOf (engine.envelope[character][band]), tuningOf (character, band), amount));
    return largest;
}

// A band value v after its compressor gain, through the drive-normalised tanh saturator blended in
// by Amount, then the character's trim.
inline double referenceSaturatedBand (double v, int character, int band, double amount)
{
    const auto drive = (static_cast<double> (tuningOf (character, band).drive) - 1.0) * amount + 1.0;
    const auto saturated = std::tanh (v * drive) / drive;
    return gainOfDb (amount * trimDbOf (character)) * ((saturated - v) * amount + v);
}

inline double referenceBandOutput (double x, double gainReductionDb, int character, int band, double amount)
{
    const auto gain = gainOfDb (amount * tuningOf (character, band).makeupDb - gainReductionDb);
    return referenceSaturatedBand (gain * x, character, band, amount);
}

inline Amounts amountsWith (int character, float amount, float others = 0.0f)
{
    Amounts amounts;
    amounts.fill (others);
    amounts[static_cast<size_t> (character)] = amount;
    return amounts;
}

// Prepares an engine at the rate on the kernels, at rest at the character and Amounts.
inline void prepareAt (CharacterEngine& engine,
                       double rate,
                       int character,
                       const float* amounts,
                       const SimdKernels& kernels = cpuKernels())
{
    engine.prepare ({ rate, 2, maxRunFrames }, kernels);
    engine.setCharacter (character);
    engine.setAmounts (amounts);
    engine.reset();
}

inline CharacterEngine preparedEngine (double rate, int character, const Amounts& amounts)
{
    CharacterEngine engine;
    prepareAt (engine, rate, character, amounts.data());
    return engine;
}

// Puts a channel's split into the steady state of a constant input: the low band then carries
// exactly that constant from the first frame and the mid and high bands exactly 0.
inline void holdSplitAt (CharacterEngine& engine, int channel, float level)
{
    engine.channels[channel].lowState = level;
    engine.channels[channel].highState = level;
}

struct BandValues
{
    float low;
    float mid;
    float high;
};

// The bands the last frame used for a channel, recovered from its split state.
inline BandValues bandsAfterFrame (const CharacterEngine& engine, int channel, float input)
{
    const auto& split = engine.channels[channel];
    return { split.lowState, split.highState - split.lowState, input - split.highState };
}

} // namespace torvex::testing
