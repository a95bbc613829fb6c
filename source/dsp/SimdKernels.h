#pragma once

#include "CharacterTunings.h"

namespace torvex
{

// Frames the block form of the engine handles per pass: its per-frame scratch lives on the stack,
// and every array is padded to this length so the vector code never needs a scalar tail.
inline constexpr int engineChunkFrames = 128;

// One character's nonlinear stage over a run of frames. The recurrences (band split, envelopes,
// ramps) have already run frame by frame; everything here depends only on their per-frame values,
// so it is computed several frames at a time.
struct CharacterShapeJob
{
    int character = 0;
    const BandTuning* bandTunings = nullptr; // the character's three bands (a plain pointer: no
                                             // std::array member is called from vector code)
    float trimDb = 0.0f;
    int numChannels = 1;
    int numFrames = 0; // a multiple of 8, at most engineChunkFrames; padding frames carry weight 0
    const float* envelope[numBands] {};
    const float* amount = nullptr;
    bool amountSteady = false; // every frame's Amount equals amount[0]
    const float* weight = nullptr;
    const float* bands[2][numBands] {};
    const float* input[2] {};
    float* output[2] {}; // accumulated into, as the literal frame accumulates out[ch]
    float* gainReduction = nullptr; // accumulated into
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

enum class InstructionSet
{
    sse2,
    avx2
};

// The vector code, compiled once per instruction set.
struct SimdKernels
{
    InstructionSet instructionSet;
    void (*shapeCharacter) (const CharacterShapeJob&) noexcept;
    void (*halfBandEven) (const HalfBandJob&) noexcept;
    void (*tanh) (const float* in, float* out, int count) noexcept; // for accuracy tests
    void (*exp10) (const float* in, float* out, int count) noexcept; // for accuracy tests
    void (*log10) (const float* in, float* out, int count) noexcept; // for accuracy tests
};

// AVX2 with FMA when the CPU has both, SSE2 (every x86-64 CPU) otherwise.
InstructionSet bestInstructionSet() noexcept;

// The kernels the engine and the oversampler use. Tests lower the choice to prove the fallback;
// not for the audio thread.
const SimdKernels& activeKernels() noexcept;
void useInstructionSet (InstructionSet requested) noexcept;
const SimdKernels& kernelsFor (InstructionSet set) noexcept;

namespace simd_sse2
{
const SimdKernels& kernels() noexcept;
}

namespace simd_avx2
{
const SimdKernels& kernels() noexcept;
}

} // namespace torvex
