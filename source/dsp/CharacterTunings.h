#pragma once

#include <array>

namespace torvex
{

// The four characters, equal to the index of the "mode" choice. Every per-character array uses
// this order.
enum Character : int
{
    Warm = 0,
    Punch = 1,
    Air = 2,
    Dense = 3
};

constexpr int numCharacters = 4;
constexpr int numBands = 3; // low (below 180 Hz), mid, high (above 3200 Hz)

// The gain computer's soft knee, 6 dB wide and centred on each band's threshold.
inline constexpr float kneeHalfWidthDb = 3.0f;
// Dense leaves its low band uncompressed and lifts it by this much at full Amount.
inline constexpr float denseLowBoostDb = 1.5f;
// -240 dB: the detector's floor, so silence never reaches the logarithm of 0.
inline constexpr float envelopeFloor = 1.0e-12f;

struct BandTuning
{
    float thresholdDb;
    float ratio; // at full Amount
    float attackMs;
    float releaseMs;
    float makeupDb; // at full Amount
    float drive; // at full Amount
};

struct CharacterTuning
{
    std::array<BandTuning, numBands> band;
    float trimDb; // at full Amount
};

// Dense's low band is never compressed or saturated; only its attack and release are used.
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
    { { { { -30.0f, 4.0f, 10.0f, 170.0f, 6.5f, 1.75f },
          { -29.0f, 3.6f, 8.0f, 130.0f, 6.0f, 1.65f },
          { -27.0f, 3.0f, 5.0f, 100.0f, 3.2f, 1.35f } } },
      -2.4f },
} };

} // namespace torvex
