# JUCE 7.0.5 from Debian's juce-modules-source (module sources, CMake helpers, prebuilt juceaide),
# compiled from a patched copy in the build tree.
include(JucePatches)

if(MINGW)
    include(WindowsCross)
endif()

if(TORVEX_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()

if(TORVEX_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
