#pragma once

#include "BandTuning.h"
#include "Choices.h"

#include <array>

namespace torvex
{

// A character change fades between the old and the new character over this long; an Amount change
// ramps over this long.
inline constexpr double characterFadeSeconds = 0.03;
inline constexpr double amountRampSeconds = 0.02;

struct CharacterTuning
{
    std::array<BandTuning, numBands> band;
    float trimDb; // at full Amount
};

// A band's tuning with every figure named where it is set, for the table below (C++17 has no
// designated initialisers). Figures "at full Amount" scale with the character's Amount.
struct NamedBand
{
    BandTuning tuning {};

    constexpr NamedBand thresholdDb (float value) const noexcept { return with (&BandTuning::thresholdDb, value); }
    constexpr NamedBand ratio (float atFullAmount) const noexcept { return with (&BandTuning::ratio, atFullAmount); }
    constexpr NamedBand attackMs (float value) const noexcept { return with (&BandTuning::attackMs, value); }
    constexpr NamedBand releaseMs (float value) const noexcept { return with (&BandTuning::releaseMs, value); }
    constexpr NamedBand makeupDb (float atFullAmount) const noexcept
    {
        return with (&BandTuning::makeupDb, atFullAmount);
    }
    constexpr NamedBand drive (float atFullAmount) const noexcept { return with (&BandTuning::drive, atFullAmount); }

    // Left uncompressed (of the compressor's figures only the attack and release, its envelope's,
    // are used) and lifted instead.
    constexpr NamedBand uncompressedLiftDb (float atFullAmount) const noexcept
    {
        auto named = with (&BandTuning::liftDb, atFullAmount);
        named.tuning.compressed = false;
        return named;
    }

    constexpr operator BandTuning() const noexcept { return tuning; }

private:
    constexpr NamedBand with (float BandTuning::*field, float value) const noexcept
    {
        auto named = *this;
        named.tuning.*field = value;
        return named;
    }
};

inline constexpr std::array<CharacterTuning, numCharacters> characterTunings = []
{
    std::array<CharacterTuning, numCharacters> tunings {};
    const NamedBand band;

    auto& warm = tunings[Warm];
    warm.band[lowBand] =
        band.thresholdDb (-25.0f).ratio (2.2f).attackMs (24.0f).releaseMs (170.0f).makeupDb (3.4f).drive (1.3f);
    warm.band[midBand] =
        band.thresholdDb (-23.0f).ratio (1.8f).attackMs (17.0f).releaseMs (130.0f).makeupDb (2.0f).drive (1.12f);
    warm.band[highBand] =
        band.thresholdDb (-22.0f).ratio (1.5f).attackMs (9.0f).releaseMs (100.0f).makeupDb (0.2f).drive (1.02f);
    warm.trimDb = -0.8f;

    auto& punch = tunings[Punch];
    punch.band[lowBand] =
        band.thresholdDb (-21.0f).ratio (3.0f).attackMs (35.0f).releaseMs (100.0f).makeupDb (3.0f).drive (1.16f);
    punch.band[midBand] =
        band.thresholdDb (-22.0f).ratio (2.8f).attackMs (25.0f).releaseMs (85.0f).makeupDb (3.0f).drive (1.2f);
    punch.band[highBand] =
        band.thresholdDb (-24.0f).ratio (2.0f).attackMs (12.0f).releaseMs (65.0f).makeupDb (1.2f).drive (1.08f);
    punch.trimDb = -1.0f;

    auto& air = tunings[Air];
    air.band[lowBand] =
        band.thresholdDb (-24.0f).ratio (2.0f).attackMs (25.0f).releaseMs (140.0f).makeupDb (1.8f).drive (1.06f);
    air.band[midBand] =
        band.thresholdDb (-26.0f).ratio (2.2f).attackMs (12.0f).releaseMs (100.0f).makeupDb (2.7f).drive (1.12f);
    air.band[highBand] =
        band.thresholdDb (-29.0f).ratio (2.0f).attackMs (6.0f).releaseMs (80.0f).makeupDb (3.0f).drive (1.2f);
    air.trimDb = -1.4f;

    auto& dense = tunings[Dense];
    dense.band[lowBand] = band.thresholdDb (-30.0f)
                              .ratio (4.0f)
                              .attackMs (10.0f)
                              .releaseMs (170.0f)
                              .makeupDb (6.5f)
                              .drive (1.75f)
                              .uncompressedLiftDb (1.5f);
    dense.band[midBand] =
        band.thresholdDb (-29.0f).ratio (3.6f).attackMs (8.0f).releaseMs (130.0f).makeupDb (6.0f).drive (1.65f);
    dense.band[highBand] =
        band.thresholdDb (-27.0f).ratio (3.0f).attackMs (5.0f).releaseMs (100.0f).makeupDb (3.2f).drive (1.35f);
    dense.trimDb = -2.4f;

    return tunings;
}();

// The character stage sums its compressed bands from the first: every character has one.
inline constexpr bool everyCharacterCompressesABand()
{
    for (const auto& tuning : characterTunings)
    {
        auto any = false;

        for (const auto& band : tuning.band)
            any = any || band.compressed;

        if (! any)
            return false;
    }

    return true;
}

static_assert (everyCharacterCompressesABand());

} // namespace torvex
