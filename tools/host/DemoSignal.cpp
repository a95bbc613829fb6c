#include "DemoSignal.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace torvex::host
{

namespace
{

constexpr double twoPi = 6.283185307179586;
constexpr double tempoBpm = 174.0;
constexpr int stepsPerBar = 16;
constexpr float targetPeak = 0.89f; // -1 dBFS

// A fixed-seed generator so every render of the demo is bit-identical.
struct Noise
{
    uint32_t state = 0x1234567u;

    float next() noexcept
    {
        // The unsigned state wraps modulo 2^32 by design. Its top 24 bits, which a float holds
        // exactly, divided by 2^23 give 0 up to just under 2, so the result lies in [-1, 1).
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }
};

double midiToHz (int note)
{
    // Dividing by 12.0 keeps the fraction of an octave: note 28 is 41 semitones below 69, which
    // gives about 41.2 Hz.
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Two-step drum pattern, one bar of sixteenths.
constexpr std::array<bool, stepsPerBar> kickSteps { true,  false, false, false, false, false, false, false,
                                                    false, false, true,  false, false, false, false, false };
constexpr std::array<bool, stepsPerBar> snareSteps { false, false, false, false, true, false, false, false,
                                                     false, false, false, false, true, false, false, true };

// Bass line, one MIDI note per beat over two bars (E1 G1 A1 ...).
constexpr std::array<int, 8> bassNotes { 28, 28, 31, 33, 28, 26, 31, 35 };
// Pad chords per bar: Em9 and Cmaj7.
constexpr std::array<std::array<int, 4>, 2> padChords { { { 52, 55, 59, 66 }, { 48, 52, 55, 59 } } };

} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    // At least one sample is made, even for a duration of zero.
    const auto length = juce::jmax (1, static_cast<int> (std::lround (sampleRate * seconds)));
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();

    const double stepSeconds = 60.0 / tempoBpm / 4.0;
    Noise noise;
    float hatLowPass = 0.0f;
    float bassLowPassLeft = 0.0f;
    float bassLowPassRight = 0.0f;
    double bassPhaseA = 0.0;
    double bassPhaseB = 0.0;
    double kickPhase = 0.0;
    // One-pole smoothing factors for cutoffs of 400 Hz and 6 kHz; at 48 kHz they come to about
    // 0.051 and 0.544.
    const auto bassCoef = static_cast<float> (1.0 - std::exp (-twoPi * 400.0 / sampleRate));
    const auto hatCoef = static_cast<float> (1.0 - std::exp (-twoPi * 6000.0 / sampleRate));

    for (int i = 0; i < length; ++i)
    {
        // Time comes from the sample index rather than a running sum, so rounding errors don't
        // build up. At t = 1 s a step lasts 0.0862 s, so step is 11, sinceStep 0.0517 s, bar 0 and
        // beat 2.
        const double t = i / sampleRate;
        const auto step = static_cast<long> (t / stepSeconds);
        const double sinceStep = t - static_cast<double> (step) * stepSeconds;
        const auto stepInBar = static_cast<size_t> (step % stepsPerBar);
        const auto bar = static_cast<size_t> (step / stepsPerBar);
        const double beatSeconds = stepSeconds * 4.0;
        const auto beat = static_cast<size_t> (t / beatSeconds);

        // Kick: a sine falling from 150 Hz to 50 Hz with a fast decay; its phase restarts each hit.
        float kick = 0.0f;
        {
            // Walks back to the latest hit in this bar so that a kick rings on over the steps
            // after it. At step 11 it stops at step 10, and age is sinceStep plus one step. Step 0
            // holds a kick, so the walk needn't reach into the bar before.
            size_t lastKick = stepInBar;
            while (! kickSteps[lastKick] && lastKick > 0)
                --lastKick;

            if (kickSteps[lastKick])
            {
                const double age = sinceStep + static_cast<double> (stepInBar - lastKick) * stepSeconds;

                if (age < 1.0 / sampleRate)
                    kickPhase = 0.0;

                const double frequency = 50.0 + 100.0 * std::exp (-age * 30.0);
                // The phase is summed because the frequency changes with every sample; multiplying
                // the current frequency by age would give the wrong pitch during the fall.
                kickPhase += twoPi * frequency / sampleRate;
                kick = static_cast<float> (std::sin (kickPhase) * std::exp (-age * 9.0));
            }
        }

        // Drawn once per sample whether or not a drum sounds; snare and hat share the value.
        const float white = noise.next();

        float snare = 0.0f;
        if (snareSteps[stepInBar])
            snare = static_cast<float> ((0.7 * white + 0.5 * std::sin (twoPi * 185.0 * sinceStep)) *
                                        std::exp (-sinceStep * 22.0));

        // Hats on every eighth: noise with its low part taken away.
        hatLowPass += hatCoef * (white - hatLowPass);
        // The low-pass above runs on silent steps too, so its state already follows the noise when
        // a hat starts.
        float hat = 0.0f;
        if (stepInBar % 2 == 0)
            hat = (white - hatLowPass) * static_cast<float> (std::exp (-sinceStep * 90.0));

        // Bass: two detuned saws, one per side, through a one-pole low-pass.
        const double bassHz = midiToHz (bassNotes[beat % bassNotes.size()]);
        // Phases count cycles in [0, 1) and aren't reset at a new note, so the saw changes pitch
        // without a jump.
        bassPhaseA = std::fmod (bassPhaseA + bassHz * 1.004 / sampleRate, 1.0);
        bassPhaseB = std::fmod (bassPhaseB + bassHz * 0.996 / sampleRate, 1.0);
        bassLowPassLeft += bassCoef * (static_cast<float> (2.0 * bassPhaseA - 1.0) - bassLowPassLeft);
        bassLowPassRight += bassCoef * (static_cast<float> (2.0 * bassPhaseB - 1.0) - bassLowPassRight);

        // Pad: a soft chord that swells in over each bar.
        const auto& chord = padChords[bar % padChords.size()];
        const double barSeconds = stepSeconds * stepsPerBar;
        const double sinceBar = t - static_cast<double> (bar) * barSeconds;
        // Rises from 0 to 1 over the first 0.4 s of each bar of about 1.38 s, so a new chord
        // enters from silence.
        const double swell = std::min (1.0, sinceBar / 0.4);
        double padLeft = 0.0;
        double padRight = 0.0;

        for (size_t v = 0; v < chord.size(); ++v)
        {
            const double hz = midiToHz (chord[v]);
            // The voice index offsets each sine's phase, differently per side, which together with
            // the detuning widens the chord.
            padLeft += std::sin (twoPi * hz * 1.002 * t + static_cast<double> (v));
            padRight += std::sin (twoPi * hz * 0.998 * t + static_cast<double> (v) * 1.7);
        }

        const auto drumsCentre = 0.9f * kick + 0.45f * snare;
        const auto left =
            drumsCentre + 0.16f * hat + 0.35f * bassLowPassLeft + static_cast<float> (0.04 * swell * padLeft);
        const auto right =
            drumsCentre + 0.10f * hat + 0.35f * bassLowPassRight + static_cast<float> (0.04 * swell * padRight);
        audio.setSample (0, i, left);
        audio.setSample (1, i, right);
    }

    // The peak is taken over both channels and one gain serves both, which keeps the stereo
    // balance: a peak of 1.25 gives a gain of 0.712. A silent buffer skips the division by zero.
    const auto peak = audio.getMagnitude (0, length);

    if (peak > 0.0f)
        audio.applyGain (targetPeak / peak);

    return audio;
}

} // namespace torvex::host
