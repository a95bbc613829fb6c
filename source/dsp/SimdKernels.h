#pragma once

#include "BandTuning.h"
#include "Choices.h"
#include "ProcessSpec.h"

namespace torvex
{

// The kernels' contract on run lengths: a run handed to a kernel that takes no count of its own
// (the character stage) is padded to a multiple of the widest instruction set's vector, 16 floats
// (AVX-512), with frames that carry weight 0, and every array it reads or writes is at least that
// long. Kernels that take a count (the signal path's) handle any length themselves. The character
// stage's runs are at most maxRunFrames long: its per-frame scratch lives on the stack.
inline constexpr int kernelPadding = 16;
inline constexpr int maxRunFrames = 128;
static_assert (maxRunFrames % kernelPadding == 0);

// One character's nonlinear stage over a run of frames. The recurrences (band split, envelopes,
// ramps) have already run frame by frame; everything here depends only on their per-frame values,
// so it is computed several frames at a time.
struct CharacterShapeJob
{
    const BandTuning* bandTunings = nullptr; // the character's three bands (a plain pointer: no
                                             // std::array member is called from vector code)
    float trimDb = 0.0f;
    int numChannels = 1;
    int numFrames = 0; // a multiple of kernelPadding, at most maxRunFrames
    const float* envelope[numBands] {};
    const float* amount = nullptr;
    bool amountSteady = false; // every frame's Amount equals amount[0]
    const float* weight = nullptr;
    const float* bands[maxChannels][numBands] {};
    const float* input[maxChannels] {};
    float* output[maxChannels] {}; // accumulated into, as the literal frame accumulates out[ch]
    float* gainReduction = nullptr; // accumulated into
};

// The recurrences of one run of frames: both channels' band split and the twelve envelope
// followers, advanced frame by frame with the literal frame's operations in its order, so their
// state stays exactly the literal form's. Lanes of every four-float group: the split (high L,
// high R, low L, low R); the envelopes of one band, one lane per character.
struct FrameRecurrenceJob
{
    const float* input[maxChannels] {}; // numFrames samples each; a mono run passes zeros as the right channel
    int numChannels = 2; // 1 for a mono run
    int numFrames = 0; // at most maxRunFrames
    float* splitState = nullptr; // 4 lanes, updated
    const float* splitCoef = nullptr; // 4 lanes
    float* envelopes = nullptr; // [numBands][4], updated
    const float* attack = nullptr; // [numBands][4]: attack coefficient, then 1 - it, likewise
    const float* attackRest = nullptr; // for release
    const float* release = nullptr;
    const float* releaseRest = nullptr;
    float* bands[maxChannels][numBands] {}; // out: each channel's three band signals per frame
    float* envelopeFrames[numBands] {}; // out: each band's envelopes of every frame, [numFrames][4]
};

// out[i] = sum over p < numTaps of taps[p] * (history[i + p] + history[i + span - p]), summed in
// ascending p from 0: the even branch of a symmetric half-band FIR, in JUCE's own summation order.
struct HalfBandJob
{
    const float* history = nullptr;
    const float* taps = nullptr;
    float* out = nullptr;
    int numOutputs = 0;
    int numTaps = 0;
    int span = 0;
};

// The largest over count frames of the sum over k of weights[k][frame] * values[k]: the signal
// path's gain-reduction reading, each path's reading weighted by that path's crossfade weight.
struct WeightedPeakJob
{
    const float* weights[numOversamplingChoices] {};
    float values[numOversamplingChoices] {};
    int numTerms = 0;
    int count = 0;
};

// The signal path's output over a run: y = d + e (g (wet m + (1 - m) d) - d), wet the weighted sum
// of the live paths, d the delayed dry signal, m Dry/Wet, g the Output gain and e the engagement
// (0 bypassed), every one a per-frame run; a non-finite y becomes 0.
struct MixJob
{
    const float* wet[numOversamplingChoices] {};
    const float* wetWeights[numOversamplingChoices] {};
    int numWet = 0;
    const float* dry = nullptr;
    const float* mix = nullptr;
    const float* gain = nullptr;
    const float* engage = nullptr;
    float* out = nullptr;
    int count = 0;
};

// The kernels' instruction sets. On x86-64 the first three are in rising order: each CPU that has
// one also has the ones before it. NEON is every aarch64 CPU's. The portable set is plain C++ for
// any CPU, built everywhere. The values are the benchmark's set numbers, so they never change.
enum class InstructionSet
{
    sse2,
    avx2,
    avx512,
    neon,
    portable
};

// The sets this build holds kernels for: the target CPU family's, then the portable fallback.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr InstructionSet builtInstructionSets[] = {
    InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512, InstructionSet::portable
};
#elif defined(__aarch64__)
inline constexpr InstructionSet builtInstructionSets[] = { InstructionSet::neon, InstructionSet::portable };
#else
inline constexpr InstructionSet builtInstructionSets[] = { InstructionSet::portable };
#endif

// The vector code, compiled once per instruction set.
struct SimdKernels
{
    InstructionSet instructionSet;
    void (*followFrames) (const FrameRecurrenceJob&) noexcept;
    void (*shapeCharacter) (const CharacterShapeJob&) noexcept;
    void (*halfBandEven) (const HalfBandJob&) noexcept;
    float (*largest) (const float* values, int count) noexcept; // 0 for no values or only negative ones
    // Non-finite samples become 0 and the rest are clamped to +-limit; returns the largest magnitude.
    float (*sanitise) (const float* in, float* out, int count, float limit) noexcept;
    float (*weightedPeak) (const WeightedPeakJob&) noexcept; // 0 at the least
    float (*mix) (const MixJob&) noexcept; // returns the largest magnitude written
};

// "SSE2", "AVX2", "AVX-512", "NEON" or "portable", for reports.
const char* instructionSetName (InstructionSet set) noexcept;

// On x86-64: AVX-512 where it pays (see SimdKernels.cpp), else AVX2 with FMA when the CPU has both,
// else SSE2 (every x86-64 CPU). On aarch64: NEON. Elsewhere: the portable set.
InstructionSet bestInstructionSet() noexcept;

// Whether this build holds the given set's kernels and this CPU runs them: on x86-64 every set up
// to bestInstructionSet(); the portable set everywhere.
bool cpuRuns (InstructionSet set) noexcept;

// The kernels of a set this build holds (the portable ones for any other), and those of
// bestInstructionSet(), which the product runs on. Whoever prepares an engine, an oversampler or a
// signal path hands it its kernels, so nothing changes under a running instance.
const SimdKernels& kernelsFor (InstructionSet set) noexcept;
const SimdKernels& cpuKernels() noexcept;

#if defined(__x86_64__) || defined(_M_X64)
namespace simd_sse2
{
const SimdKernels& kernels() noexcept;
}

namespace simd_avx2
{
const SimdKernels& kernels() noexcept;
}

namespace simd_avx512
{
const SimdKernels& kernels() noexcept;
}
#elif defined(__aarch64__)
namespace simd_neon
{
const SimdKernels& kernels() noexcept;
}
#endif

namespace simd_portable
{
const SimdKernels& kernels() noexcept;
}

} // namespace torvex
