# Settings for the 64-bit Windows module cross-built with MinGW-w64 (see
# cmake/toolchains/mingw-w64-x86_64.cmake and scripts/windows/).

# Debian's JUCE carries no zlib, libjpeg or libpng sources: zlib comes from libz-mingw-w64-dev,
# the two image libraries from scripts/windows/build-deps.sh.
set(TORVEX_WIN_DEPS_PREFIX "$ENV{HOME}/.cache/torvex-win-deps/prefix" CACHE PATH
    "Where scripts/windows/build-deps.sh installed libjpeg and libpng for the target")

find_library(TORVEX_WIN_JPEG_LIBRARY NAMES libjpeg.a PATHS "${TORVEX_WIN_DEPS_PREFIX}/lib"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(TORVEX_WIN_PNG_LIBRARY NAMES libpng16.a PATHS "${TORVEX_WIN_DEPS_PREFIX}/lib"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(TORVEX_WIN_ZLIB_LIBRARY NAMES libz.a)
if(NOT TORVEX_WIN_JPEG_LIBRARY OR NOT TORVEX_WIN_PNG_LIBRARY OR NOT TORVEX_WIN_ZLIB_LIBRARY)
    message(FATAL_ERROR "libjpeg, libpng or zlib for the target is missing: run "
                        "scripts/windows/build-deps.sh (or set TORVEX_WIN_DEPS_PREFIX)")
endif()

# The image libraries and the compatibility header are attached to the graphics module's
# interface: torvex_juce, which compiles it, gets the header, and everything linking torvex_juce
# the libraries.
target_include_directories(juce_graphics INTERFACE "${TORVEX_WIN_DEPS_PREFIX}/include")
target_link_libraries(juce_graphics INTERFACE
    ${TORVEX_WIN_PNG_LIBRARY} ${TORVEX_WIN_JPEG_LIBRARY} ${TORVEX_WIN_ZLIB_LIBRARY})
target_compile_options(juce_graphics INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/source/platform/MinGWCompat.h>")

# JUCE's amalgamated module files exceed COFF's default section count.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wa,-mbig-obj>")

# Link libgcc, libstdc++, winpthread and zlib statically (and prefer static archives over DLL import
# libraries), so the module and the host tool import only Windows system DLLs.
add_link_options(-static)

# Symbols stay in the build tree's objects; the shipped module needs none of them.
add_link_options($<$<CONFIG:Release>:-s>)

# JUCE 7.0.5 gives only applications a version resource. A plug-in module gets the same one,
# written by JUCE's own juceaide from the plug-in's settings (name, company, version), so that
# Windows and hosts show the module's name, vendor and version.
function(torvex_add_version_resource shared_target module_target)
    get_target_property(generated_dir ${shared_target} JUCE_GENERATED_SOURCES_DIRECTORY)
    set(info_file "$<TARGET_PROPERTY:${shared_target},JUCE_INFO_FILE>")
    set(rc_file "${generated_dir}/${module_target}_version.rc")
    add_custom_command(OUTPUT "${rc_file}"
        COMMAND juce::juceaide rcfile "${info_file}" "${rc_file}"
        DEPENDS "${info_file}"
        VERBATIM)
    target_sources(${module_target} PRIVATE "${rc_file}")
endfunction()
