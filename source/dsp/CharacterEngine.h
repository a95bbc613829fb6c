#pragma once

#include "CharacterTunings.h"
#include "LinearRamp.h"
#include "ProcessSpec.h"
#include "SimdKernels.h"

#include <cstdint>

namespace torvex
{

// One channel's complementary three-band split: two one-pole low-passes at the crossovers.
struct BandSplitState
{
    float lowCoef = 0.0f;
    float highCoef = 0.0f;
    float lowState = 0.0f;
    float highState = 0.0f;
};

// The three-band compressor/saturator that gives the four characters their sound. A plain value
// with no heap memory: one lives in each oversampling path and runs at that path's rate. All four
// characters are held at once so a character change is a crossfade, and each keeps its own Amount.
struct CharacterEngine
{
    const SimdKernels* kernels = nullptr; // the set prepare was given
    BandSplitState channels[maxChannels] {};
    LinearRamp characterWeight[numCharacters] {};
    LinearRamp characterAmount[numCharacters] {};
    float envelope[numCharacters][numBands] {};
    float attackCoef[numCharacters][numBands] {};
    float releaseCoef[numCharacters][numBands] {};
    float gainReductionDb = 0.0f;
    // What the engine follows, as last set (clamped): reset() comes to rest at it.
    int32_t followedCharacter = Warm;
    float followedAmounts[numCharacters] {};

    // Derives every coefficient for the spec's rate (the rate the engine runs at, after any
    // oversampling), then resets; process runs on the given kernels (the product's are
    // cpuKernels()).
    void prepare (const ProcessSpec& spec, const SimdKernels& kernelSet) noexcept;

    // All state to rest at the followed character and Amounts: no fade or ramp under way, the band
    // split, the envelopes and the reading at 0.
    void reset() noexcept;

    // Takes another engine's level state, its envelopes and band-split filters, whatever its rate:
    // they follow the signal's level, not the rate, so an engine starting beside one that has been
    // running carries on from where that one is instead of from rest.
    void takeLevelsFrom (const CharacterEngine& other) noexcept;

    // What to follow from now on: a character change fades, an Amount change (fractions 0..1 in
    // Character order) ramps.
    void setCharacter (int32_t character) noexcept;
    void setAmounts (const float* amounts) noexcept;

    // Whether a character fade or an Amount ramp is under way.
    bool isRamping() const noexcept;

    // Whether processing silence would put out exact zeros and leave every field as it is: no ramp
    // moving, the band split, every envelope and the last reading at +0.0. The envelopes release
    // toward 0 and reach it when their level falls below the smallest normal float (flushed, as the
    // processor runs with denormals off), which takes about 87 release times after a full-scale
    // signal.
    bool isAtRest() const noexcept;

    // numFrames frames of numChannels (1 or 2) channels, in place allowed. The ramps, band split
    // and envelopes advance frame by frame, exactly as the literal form's frame does them; the
    // logarithms, powers and hyperbolic tangents are computed several frames at a time. Returns the
    // largest per-frame gain-reduction reading of the block; gainReductionDb holds the last frame's.
    float process (const float* const* in, float* const* out, int32_t numChannels, int32_t numFrames) noexcept;
};

} // namespace torvex
