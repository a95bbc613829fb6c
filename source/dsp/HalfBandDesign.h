#pragma once

#include "HalfBandOversampler.h"

#include <vector>

namespace torvex
{

// An equiripple half-band low-pass FIR by the closed-form method JUCE's FilterDesign uses
// (designFIRLowpassHalfBandEquirippleMethod), with its arithmetic step for step, so the taps are
// JUCE's to the bit: the full odd-length symmetric impulse response. normalisedTransitionWidth is
// a fraction of the sample rate (above 0, at most 0.5), stopbandDb between -300 and -10.
std::vector<float> designHalfBandEquiripple (float normalisedTransitionWidth, float stopbandDb);

// The half-band filters of every 2x stage, first stage first, at the transition widths and
// stop-band attenuations JUCE's own oversampler uses at its highest quality (a first stage twice
// as steep, each later stage 10 dB less attenuation). The product, the tests and the benchmark all
// take their filters from here.
std::vector<HalfBandOversampler::StageDesign> designHalfBandStages (int numStages);

} // namespace torvex
