#pragma once

// GCC 12's AVX-512 header initialises its "undefined" vectors from themselves, which its own
// -Wuninitialized reports at every intrinsic that uses one (GCC bug 105593, fixed in 12.3).
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
#endif
