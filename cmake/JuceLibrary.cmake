# The JUCE modules, compiled once per build configuration into torvex_juce with one set of options.
# The plug-in's shared code, its VST 3 and LV2 modules, the host tool, the preset and scale-point
# tools, the tests and the benchmarks all link it. JUCE's module targets compile their sources
# inside every target that links them, so only torvex_juce links them; it passes on their include
# paths, definitions and libraries, as JUCE's own documentation does for a static library of
# modules.

# JUCE module options shared by everything the project builds on JUCE: no web browser, no curl,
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
# A Debug build (JUCE's assertions and leak detectors live) reports each assertion through JUCE's
# logger, where the test programs turn it into a failure of the test that hit it.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND TORVEX_JUCE_DEFINITIONS JUCE_LOG_ASSERTIONS=1)
endif()

add_library(torvex_juce STATIC)

target_link_libraries(torvex_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# The plug-in's settings: no modal loops (the host tool runs its message loop through
# dispatchMessagesFor instead), and the plug-in's product name as the accessible application name,
# as JUCE gives it when the modules are compiled inside the plug-in.
target_compile_definitions(torvex_juce PRIVATE
    ${TORVEX_JUCE_DEFINITIONS}
    JucePlugin_Name="$<TARGET_PROPERTY:Torvex,JUCE_PLUGIN_NAME>")

# Every consumer compiles JUCE's headers with the options the modules were compiled with; the
# plug-in's own settings stay the plug-in's.
target_compile_definitions(torvex_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:torvex_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_>)
target_include_directories(torvex_juce INTERFACE
    $<TARGET_PROPERTY:torvex_juce,INCLUDE_DIRECTORIES>)

# Linked into the modules, so it exports nothing beyond their entry points.
set_target_properties(torvex_juce PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

if(NOT WIN32)
    target_link_libraries(torvex_juce PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# JUCE's VST 3 hosting, for the host tool alone: juce_audio_processors.cpp compiles it into the
# same source as the rest of the module when JUCE_PLUGINHOST_VST3 is on, so it is built here from
# its own source and the shipped module carries none of it.
add_library(torvex_juce_vst3_hosting STATIC ${PROJECT_SOURCE_DIR}/tools/host/juce/Vst3Hosting.cpp)
target_link_libraries(torvex_juce_vst3_hosting PUBLIC torvex_juce)
target_compile_definitions(torvex_juce_vst3_hosting PUBLIC JUCE_PLUGINHOST_VST3=1)
set_target_properties(torvex_juce_vst3_hosting PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Gives a consumer of a target built on torvex_juce (the plug-in's shared code or the host core)
# the include paths and definitions that target was compiled with.
function(torvex_use_juce_target consumer juce_target)
    target_link_libraries(${consumer} PRIVATE ${juce_target})
    target_include_directories(${consumer} PRIVATE
        $<TARGET_PROPERTY:${juce_target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${consumer} PRIVATE
        $<TARGET_PROPERTY:${juce_target},COMPILE_DEFINITIONS>)
endfunction()
