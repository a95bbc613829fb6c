// Prints the instruction set whose kernels the product runs on this CPU ("AVX-512", "AVX2", ...):
// a render is the same bit for bit only on the same kernels.
#include "dsp/SimdKernels.h"

#include <iostream>

int main()
{
    std::cout << torvex::instructionSetName (torvex::bestInstructionSet()) << std::endl;
    return 0;
}
