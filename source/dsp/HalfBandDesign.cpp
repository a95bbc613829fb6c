/*
 * Computes half-band low-pass taps in closed form and pairs them into the up and down filters of
 * each 2x stage. designHalfBandStages picks a transition width and attenuation per stage and calls
 * designHalfBandEquiripple twice; that derives an order n, blends the partial responses of orders
 * n and n - 1, scales the blend by its own magnitude response and sets the centre tap last. The
 * functions share no state, but they allocate vectors, so they belong in preparation rather than
 * on the audio thread.
 */
#include "HalfBandDesign.h"

#include <cmath>
#include <complex>
#include <cstddef>

namespace torvex
{

namespace
{
constexpr double pi = 3.141592653589793238;
constexpr double twoPi = 2.0 * pi;

// One of the two partial impulse responses the design blends (JUCE's getPartialImpulseResponseHn).
std::vector<double> partialImpulseResponse (int n, double kp)
{
    std::vector<double> alpha (static_cast<size_t> (2 * n + 1), 0.0);
    const auto at = [] (int i) { return static_cast<size_t> (i); };

    alpha[at (2 * n)] = 1.0 / std::pow (1.0 - kp * kp, n);

    if (n > 0)
        alpha[at (2 * n - 2)] = -(2 * n * kp * kp + 1) * alpha[at (2 * n)];

    if (n > 1)
        alpha[at (2 * n - 4)] = -(4 * n + 1 + (n - 1) * (2 * n - 1) * kp * kp) / (2.0 * n) * alpha[at (2 * n - 2)] -
                                (2 * n + 1) * ((n + 1) * kp * kp + 1) / (2.0 * n) * alpha[at (2 * n)];

    // Each pass writes the entry just below the three it reads, so k must run downwards from the
    // three entries seeded above; k = 3 writes alpha[0], the last one.
    for (int k = n; k >= 3; --k)
    {
        const auto c1 =
            (3 * (n * (n + 2) - k * (k - 2)) + 2 * k - 3 + 2 * (k - 2) * (2 * k - 3) * kp * kp) * alpha[at (2 * k - 4)];
        const auto c2 = (3 * (n * (n + 2) - (k - 1) * (k + 1)) + 2 * (2 * k - 1) + 2 * k * (2 * k - 1) * kp * kp) *
                        alpha[at (2 * k - 2)];
        const auto c3 = (n * (n + 2) - (k - 1) * (k + 1)) * alpha[at (2 * k)];
        const auto c4 = (n * (n + 2) - (k - 3) * (k - 1));

        alpha[at (2 * k - 6)] = -(c1 + c2 + c3) / c4;
    }

    std::vector<double> ai (static_cast<size_t> (2 * n + 2), 0.0);

    for (int k = 0; k <= n; ++k)
        ai[at (2 * k + 1)] = alpha[at (2 * k)] / (2.0 * k + 1.0);

    std::vector<double> hn (static_cast<size_t> (4 * n + 3), 0.0);

    // A cosine term becomes two equal taps either side of the centre 2n + 1, hence the 0.5. For n
    // = 1 the length is 7 and the taps land at 2, 4, 0 and 6, while the centre, 3, stays zero.
    for (int k = 0; k <= n; ++k)
    {
        hn[at (2 * n + 1 + (2 * k + 1))] = 0.5 * ai[at (2 * k + 1)];
        hn[at (2 * n + 1 - (2 * k + 1))] = 0.5 * ai[at (2 * k + 1)];
    }

    return hn;
}

// |H (e^(j 2 pi f))| of the taps, f a fraction of the sample rate, summed as JUCE's
// FIR::Coefficients::getMagnitudeForFrequency does.
double magnitudeAt (const std::vector<float>& taps, double frequency)
{
    constexpr std::complex<double> j (0, 1);
    std::complex<double> numerator = 0.0, factor = 1.0;
    const auto jw = std::exp (-twoPi * frequency * j);

    for (const auto tap : taps)
    {
        numerator += static_cast<double> (tap) * factor;
        factor *= jw;
    }

    return std::abs (numerator);
}
} // namespace

std::vector<float> designHalfBandEquiripple (float normalisedTransitionWidth, float stopbandDb)
{
    const auto wpT = (0.5 - normalisedTransitionWidth) * pi;

    // n sets the length, 4n + 3. A width of 0.05 at -90 dB gives about -82.07 / -2.92 = 28.1,
    // rounded up to 29, so 119 taps.
    const auto n = static_cast<int> (
        std::ceil ((stopbandDb - 18.18840664 * wpT + 33.64775300) / (18.54155181 * wpT - 29.13196871)));
    const auto kp = (n * wpT - 1.57111377 * n + 0.00665857) / (-1.01927560 * n + 0.37221484);
    const auto A = (0.01525753 * n + 0.03682344 + 9.24760314 / (double) n) * kp + 1.01701407 + 0.73512298 / (double) n;
    const auto B = (0.00233667 * n - 1.35418408 + 5.75145813 / (double) n) * kp + 1.02999650 - 0.72759508 / (double) n;

    const auto hn = partialImpulseResponse (n, kp);
    auto hnm = partialImpulseResponse (n - 1, kp);
    // The shorter response has 4n - 1 entries against 4n + 3, so pad is 2: both centres then sit
    // at 2n + 1 and their zero entries coincide.
    const auto pad = (hn.size() - hnm.size()) / 2;
    hnm.insert (hnm.begin(), pad, 0.0);
    hnm.insert (hnm.end(), pad, 0.0);

    // The blend in single precision first: the normalisation reads its magnitude response.
    std::vector<float> taps (hn.size());

    for (size_t i = 0; i < hn.size(); ++i)
        taps[i] = (float) (A * hn[i] + B * hnm[i]);

    // Dividing by twice the measured magnitude brings the side taps' response to 0.5 at that
    // frequency, the same size as the centre tap's.
    const auto normalisation = [&]
    {
        if (n % 2 == 0)
            return 2.0 * magnitudeAt (taps, 0.5);

        const auto w01 = std::sqrt (kp * kp + (1 - kp * kp) * std::pow (std::cos (pi / (2.0 * n + 1.0)), 2.0));

        // std::acos has no real result beyond 1, so such a w01 takes the Nyquist reading instead.
        if (std::abs (w01) > 1.0)
            return 2.0 * magnitudeAt (taps, 0.5);

        const auto om01 = std::acos (-w01);
        return -2.0 * magnitudeAt (taps, om01 / twoPi);
    }();

    // Blended again in double precision, so each final tap is rounded to float once.
    for (size_t i = 0; i < hn.size(); ++i)
        taps[i] = static_cast<float> ((A * hn[i] + B * hnm[i]) / normalisation);

    taps[static_cast<size_t> (2 * n + 1)] = 0.5f;
    return taps;
}

std::vector<HalfBandOversampler::StageDesign> designHalfBandStages (int numStages)
{
    std::vector<HalfBandOversampler::StageDesign> stages;

    for (int n = 0; n < numStages; ++n)
    {
        // Later stages get by with a wider transition because their input already fills only the
        // lower half of its band. The first stage comes out at 119 taps up and 79 down, the second
        // at 51 and 35.
        const auto steepness = n == 0 ? 0.5f : 1.0f;
        const auto transitionUp = 0.10f * steepness;
        const auto transitionDown = 0.12f * steepness;
        const auto stopbandUpDb = -90.0f + 10.0f * static_cast<float> (n);
        const auto stopbandDownDb = -75.0f + 10.0f * static_cast<float> (n);

        HalfBandOversampler::StageDesign stage;
        stage.up = designHalfBandEquiripple (transitionUp, stopbandUpDb);
        stage.down = designHalfBandEquiripple (transitionDown, stopbandDownDb);
        stages.push_back (std::move (stage));
    }

    return stages;
}

} // namespace torvex
