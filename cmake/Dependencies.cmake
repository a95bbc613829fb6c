# JUCE 7.0.5 from Debian's juce-modules-source (module sources, CMake helpers, prebuilt juceaide).
# The package and its juceaide belong to the build machine's architecture, where a cross build's
# package search does not look.
if(CMAKE_CROSSCOMPILING AND NOT JUCE_DIR)
    file(GLOB torvex_build_machine_juce "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*")
    if(torvex_build_machine_juce)
        list(GET torvex_build_machine_juce 0 torvex_build_machine_juce)
        set(JUCE_DIR "${torvex_build_machine_juce}" CACHE PATH "The build machine's JUCE CMake package")
    endif()
endif()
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
