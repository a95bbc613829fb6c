# The factory presets (source/presets/Presets.h), written at build time through the built VST 3
# module: .vstpreset files into presets/VST3 of the build folder, and the same states as LV2
# presets inside the LV2 bundle. torvex-presets hosts the module through the host core, as
# torvex-host does, so it needs no display.
set(TORVEX_VST3_PRESET_DIR "${PROJECT_BINARY_DIR}/presets/VST3")

add_executable(torvex-presets ${PROJECT_SOURCE_DIR}/tools/presets/GeneratePresets.cpp)
torvex_use_juce_target(torvex-presets torvex_host_core)
torvex_enable_warnings(torvex-presets)

# Each discrete parameter's LV2 scale points in its own units, from the plug-in's parameters: JUCE's
# helper writes them normalised, while its range, default and a host's patch:Set are in those units.
add_executable(torvex-lv2-scale-points ${PROJECT_SOURCE_DIR}/tools/lv2/WriteScalePoints.cpp)
torvex_use_juce_target(torvex-lv2-scale-points Torvex)
target_link_libraries(torvex-lv2-scale-points PRIVATE torvex_dsp)
torvex_enable_warnings(torvex-lv2-scale-points)

# Reruns whenever a module is rebuilt: relinking the LV2 module reruns JUCE's helper, which
# rewrites the bundle's manifest without the presets and dsp.ttl with normalised scale points. The
# two tools edit dsp.ttl one after the other.
set(torvex_presets_stamp "${CMAKE_CURRENT_BINARY_DIR}/torvex_presets.stamp")
add_custom_command(OUTPUT "${torvex_presets_stamp}"
    COMMAND torvex-presets "$<TARGET_FILE_DIR:Torvex_VST3>/../.." "${TORVEX_VST3_PRESET_DIR}"
        "$<TARGET_FILE_DIR:Torvex_LV2>" "${TORVEX_LV2_URI}"
    COMMAND torvex-lv2-scale-points "$<TARGET_FILE_DIR:Torvex_LV2>"
    COMMAND ${CMAKE_COMMAND} -E touch "${torvex_presets_stamp}"
    DEPENDS torvex-presets torvex-lv2-scale-points Torvex_VST3 Torvex_LV2
    COMMENT "Writing the factory presets through the built modules"
    VERBATIM)
add_custom_target(Torvex_Presets ALL DEPENDS "${torvex_presets_stamp}")
set_target_properties(Torvex_Presets PROPERTIES TORVEX_VST3_PRESET_DIR "${TORVEX_VST3_PRESET_DIR}")
