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

// Dense's low band is uncompressed: of its compressor's figures only the attack and release (its
// envelope's) are used.
inline constexpr std::array<CharacterTuning, numCharacters> characterTunings { {
    // Warm
    { { { { -25.0f, 2.2f, 24.0f, 170.0f, 3.4f, 1.3f },
          { -23.0f, 1.8f, 17.0f, 130.0f, 2.0f, 1.12f },
          { -22.0f, 1.5f, 9.0f, 100.0f, 0.2f, 1.02f } } },
      -0.8f },
    // Punch
    { { { { -21.0f, 3.0f, 35.0f, 100.0f, 3.0f, 1.16f },
          { -22.0f, 2.8f, 25.0f, 85.0f, 3.0f, 1.2f },
          { -24.0f, 2.0f, 12.0f, 65.0f, 1.2f, 1.08f } } },
      -1.0f },
    // Air
    { { { { -24.0f, 2.0f, 25.0f, 140.0f, 1.8f, 1.06f },
          { -26.0f, 2.2f, 12.0f, 100.0f, 2.7f, 1.12f },
          { -29.0f, 2.0f, 6.0f, 80.0f, 3.0f, 1.2f } } },
      -1.4f },
    // Dense
    { { { { -30.0f, 4.0f, 10.0f, 170.0f, 6.5f, 1.75f, false, 1.5f },
          { -29.0f, 3.6f, 8.0f, 130.0f, 6.0f, 1.65f },
          { -27.0f, 3.0f, 5.0f, 100.0f, 3.2f, 1.35f } } },
      -2.4f },
} };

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
