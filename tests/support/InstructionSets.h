#pragma once

// Tests that run once per instruction set's kernels, handing kernels() to what they build: a set
// this CPU cannot run is reported as skipped by GoogleTest, naming the set.

#include "dsp/SimdKernels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace torvex::testing
{

// Every set this build holds kernels for (the target CPU family's and the portable fallback).
inline constexpr auto& everyInstructionSet = builtInstructionSets;

struct InstructionSetFixture : ::testing::TestWithParam<InstructionSet>
{
    void SetUp() override
    {
        if (! cpuRuns (GetParam()))
            GTEST_SKIP() << "this CPU does not run the " << instructionSetName (GetParam())
                         << " kernels, they were NOT tested";

        ASSERT_EQ (kernels().instructionSet, GetParam());
    }

    const SimdKernels& kernels() const noexcept { return kernelsFor (GetParam()); }
};

// "SSE2", "AVX2", "AVX512", "NEON", "portable": the set's name as a test name.
inline std::string instructionSetTestName (const ::testing::TestParamInfo<InstructionSet>& info)
{
    std::string name;

    for (const auto* c = instructionSetName (info.param); *c != 0; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)))
            name += *c;

    return name;
}

} // namespace torvex::testing
