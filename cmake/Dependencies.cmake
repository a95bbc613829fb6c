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

# JUCE module options shared by every JUCE target of the project: no web browser, no curl,
# no FLAC/Ogg (Debian's JUCE ships no bundled codec sources and the product needs only WAV).
set(TORVEX_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Gives a consumer of a JUCE static target (the plug-in's shared code or the host core) the
# include paths and definitions that target was compiled with, without compiling the JUCE
# modules a second time.
function(torvex_use_juce_target consumer juce_target)
    target_link_libraries(${consumer} PRIVATE ${juce_target})
    target_include_directories(${consumer} PRIVATE
        $<TARGET_PROPERTY:${juce_target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${consumer} PRIVATE
        $<TARGET_PROPERTY:${juce_target},COMPILE_DEFINITIONS>)
endfunction()
