# The user guide as an HTML page with its pictures (cmake/GuideHtml.py, through Debian's
# python3-markdown), inside each bundle: Contents/Resources/Guide in the VST 3 bundle, Guide in the
# LV2 bundle. Every package and the source build install the bundles whole, so the guide goes with
# the plug-in everywhere, and the editor's "User guide" finds it beside its own module. Debian's
# interpreter, as an earlier python3 on the PATH (pyenv, a virtual environment) may lack the module.
find_program(TORVEX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(torvex_guide_dir "${PROJECT_BINARY_DIR}/guide")
file(GLOB torvex_guide_pictures CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.png" "${PROJECT_SOURCE_DIR}/docs/guide/*.png")
add_custom_command(OUTPUT "${torvex_guide_dir}/guide.html"
    COMMAND "${TORVEX_SYSTEM_PYTHON}" "${PROJECT_SOURCE_DIR}/cmake/GuideHtml.py" "${PROJECT_SOURCE_DIR}/docs" "${torvex_guide_dir}"
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/GuideHtml.py" "${PROJECT_SOURCE_DIR}/docs/guide.md" ${torvex_guide_pictures}
    COMMENT "Writing the user guide as HTML"
    VERBATIM)

# Copied after every build of the modules, as moduleinfo.json is written: a relinked module's bundle
# always holds the current guide.
add_custom_target(Torvex_GuideHtml DEPENDS "${torvex_guide_dir}/guide.html")
set(torvex_guide_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf "$<TARGET_FILE_DIR:Torvex_VST3>/../Resources/Guide"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${torvex_guide_dir}" "$<TARGET_FILE_DIR:Torvex_VST3>/../Resources/Guide")
set(torvex_guide_modules Torvex_VST3)
if(TARGET Torvex_LV2)
    list(APPEND torvex_guide_commands
        COMMAND ${CMAKE_COMMAND} -E rm -rf "$<TARGET_FILE_DIR:Torvex_LV2>/Guide"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${torvex_guide_dir}" "$<TARGET_FILE_DIR:Torvex_LV2>/Guide")
    list(APPEND torvex_guide_modules Torvex_LV2)
endif()
add_custom_target(Torvex_Guide ALL ${torvex_guide_commands} COMMENT "Putting the user guide into the bundles" VERBATIM)
add_dependencies(Torvex_Guide Torvex_GuideHtml ${torvex_guide_modules})
