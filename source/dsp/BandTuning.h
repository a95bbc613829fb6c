#pragma once

// What the band split and a band's compressor and saturator are tuned by, as data: the kernels read
// it without knowing which character a band belongs to.

namespace torvex
{

// The bands, split at the two crossovers, in the order of every per-band array.
enum BandIndex : int
{
    lowBand = 0,
    midBand = 1,
    highBand = 2
};

constexpr int numBands = 3;

// The band split's crossovers: the low band lies below the first, the high band above the second.
inline constexpr double lowCrossoverHz = 180.0;
inline constexpr double highCrossoverHz = 3200.0;

// The gain computer's soft knee, centred on each band's threshold. Inside it the reduction is
// slope (over + kneeHalfWidthDb)^2 / kneeCurveDivisorDb, which meets slope * over at the knee's top.
inline constexpr float kneeHalfWidthDb = 3.0f;
inline constexpr float kneeCurveDivisorDb = 4.0f * kneeHalfWidthDb;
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
    // A band left uncompressed skips the gain computer, the saturator and the trim (only its
    // envelope is followed) and is lifted by liftDb at full Amount instead.
    bool compressed = true;
    float liftDb = 0.0f;
};

} // namespace torvex
