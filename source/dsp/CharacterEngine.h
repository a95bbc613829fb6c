#pragma once

#include "CharacterTunings.h"
#include "LinearRamp.h"

#include <cstdint>

namespace torvex
{

// One channel's complementary three-band split: two one-pole low-passes at 180 Hz and 3200 Hz.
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
    static constexpr int maxChannels = 2;
    static constexpr double characterFadeSeconds = 0.03;
    static constexpr double amountRampSeconds = 0.02;

    BandSplitState channels[maxChannels] {};
    LinearRamp characterWeight[numCharacters] {};
    LinearRamp characterAmount[numCharacters] {};
    float envelope[numCharacters][numBands] {};
    float attackCoef[numCharacters][numBands] {};
    float releaseCoef[numCharacters][numBands] {};
    float gainReductionDb = 0.0f;

    // Derives every rate-dependent coefficient and puts all state to rest at the given character
    // and Amounts (fractions 0..1 in Character order, clamped).
    void prepare (double rate, int32_t character, const float* amounts) noexcept;

    // Takes another engine's level state, its envelopes and band-split filters, whatever its rate:
    // they follow the signal's level, not the rate, so an engine starting beside one that has been
    // running carries on from where that one is instead of from rest.
    void takeLevelsFrom (const CharacterEngine& other) noexcept;

    void setCharacter (int32_t character) noexcept;
    void setAmounts (const float* amounts) noexcept;

    // One frame of numChannels (1 or 2) samples; in and out must be distinct arrays. The reference
    // form: every value computed literally, frame by frame.
    void processFrame (const float* in, float* out, int32_t numChannels) noexcept;

    // numFrames frames of numChannels (1 or 2) channels, in place allowed. The same state evolution
    // as numFrames calls of processFrame (ramps, band split and envelopes advance frame by frame),
    // with the logarithms, powers and hyperbolic tangents computed several frames at a time.
    // Returns the largest per-frame gain-reduction reading of the block; gainReductionDb holds the
    // last frame's, as after processFrame.
    float processBlock (const float* const* in, float* const* out, int32_t numChannels, int32_t numFrames) noexcept;
};

} // namespace torvex
