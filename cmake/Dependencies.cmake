# JUCE 7.0.5 from Debian's juce-modules-source (module sources, CMake helpers, prebuilt juceaide)
find_package(JUCE CONFIG REQUIRED)

if(MINGW)
    include(WindowsCross)
endif()

if(TORVEX_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()

if(TORVEX_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
