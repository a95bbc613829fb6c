#pragma once

#include "dsp/SimdKernels.h"

namespace torvex::reference
{

// One instruction set's vector maths (source/dsp/SimdMaths.inl) over arrays of any length, built
// from the same lane operations as that set's kernels, for the accuracy tests.
struct VectorMaths
{
    InstructionSet instructionSet;
    void (*tanh) (const float* in, float* out, int count) noexcept;
    void (*exp10) (const float* in, float* out, int count) noexcept;
    void (*log10) (const float* in, float* out, int count) noexcept;
};

// The maths of a set this build holds (the portable set's for any other), as kernelsFor.
const VectorMaths& vectorMathsFor (InstructionSet set) noexcept;

} // namespace torvex::reference
