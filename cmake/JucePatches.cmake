# JUCE 7.0.5 from Debian's juce-modules-source, with our patches to its plug-in client
# (patches/juce/). The installed package is never touched: its modules folder is copied into the
# build tree, every patch is applied to the copy in name order, and JUCE's CMake package is loaded
# from a copy of its own whose only change is that it adds the patched modules. Everything built on
# JUCE (torvex_juce, the modules we ship, the host tool, the tests) compiles the patched copy.

set(TORVEX_JUCE_VERSION 7.0.5)
set(TORVEX_JUCE_PATCH_DIR "${PROJECT_SOURCE_DIR}/patches/juce")
set(TORVEX_JUCE_DIR "${PROJECT_BINARY_DIR}/juce")

# JUCE's CMake package, which belongs to the build machine's architecture (a cross build's package
# search does not look there).
if(NOT TORVEX_JUCE_PACKAGE_DIR)
    file(GLOB torvex_juce_packages
        "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*" "/usr/lib/cmake/JUCE-*")
    if(NOT torvex_juce_packages)
        message(FATAL_ERROR "JUCE's CMake package is missing: install juce-modules-source "
                            "(scripts/install-deps.sh), or set TORVEX_JUCE_PACKAGE_DIR")
    endif()
    list(GET torvex_juce_packages 0 torvex_juce_package)
    set(TORVEX_JUCE_PACKAGE_DIR "${torvex_juce_package}" CACHE PATH "The installed JUCE CMake package")
endif()

# Stops the configure: the message's parts, then what the build needs.
function(torvex_juce_stop)
    string(JOIN "" reason ${ARGV})
    message(FATAL_ERROR "${reason}\nOur patches to JUCE's plug-in client (patches/juce/) are made "
                        "against JUCE ${TORVEX_JUCE_VERSION}: the build needs Debian's juce-modules-source "
                        "${TORVEX_JUCE_VERSION} (Debian 12).")
endfunction()

file(STRINGS "${TORVEX_JUCE_PACKAGE_DIR}/JUCEConfigVersion.cmake" torvex_juce_package_version
    REGEX "^set\\(PACKAGE_VERSION \"[^\"]*\"\\)")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" torvex_juce_package_version "${torvex_juce_package_version}")
if(NOT torvex_juce_package_version STREQUAL TORVEX_JUCE_VERSION)
    torvex_juce_stop("JUCE's CMake package at ${TORVEX_JUCE_PACKAGE_DIR} is version "
                     "'${torvex_juce_package_version}'.")
endif()

file(READ "${TORVEX_JUCE_PACKAGE_DIR}/JUCEConfig.cmake" torvex_juce_config)
if(NOT torvex_juce_config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
    torvex_juce_stop("${TORVEX_JUCE_PACKAGE_DIR}/JUCEConfig.cmake names no modules folder.")
endif()
set(torvex_juce_installed_modules "${CMAKE_MATCH_1}")
file(STRINGS "${torvex_juce_installed_modules}/juce_core/juce_core.h" torvex_juce_modules_version
    REGEX "^ *version: ")
string(REGEX REPLACE "^ *version: *" "" torvex_juce_modules_version "${torvex_juce_modules_version}")
if(NOT torvex_juce_modules_version STREQUAL TORVEX_JUCE_VERSION)
    torvex_juce_stop("The JUCE modules at ${torvex_juce_installed_modules} are version "
                     "'${torvex_juce_modules_version}'.")
endif()

# A new, removed or edited patch configures again.
file(GLOB torvex_juce_patches CONFIGURE_DEPENDS "${TORVEX_JUCE_PATCH_DIR}/*.patch")
list(SORT torvex_juce_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${torvex_juce_patches})

# The copy is made again only when the patches or the installed JUCE change.
set(torvex_juce_fingerprint "${torvex_juce_installed_modules} ${TORVEX_JUCE_PACKAGE_DIR}")
set(torvex_juce_patched_files)
foreach(patch_file IN LISTS torvex_juce_patches)
    get_filename_component(patch_name "${patch_file}" NAME)
    if(NOT patch_name MATCHES "^[0-9][0-9]-[a-z0-9-]+\\.patch$")
        torvex_juce_stop("${patch_file}: a patch is named NN-short-name.patch (two digits, then lower "
                         "case words joined by hyphens).")
    endif()
    file(SHA256 "${patch_file}" patch_hash)
    string(APPEND torvex_juce_fingerprint " ${patch_name}=${patch_hash}")
    file(STRINGS "${patch_file}" patch_targets REGEX "^\\+\\+\\+ ")
    foreach(target_line IN LISTS patch_targets)
        string(REGEX REPLACE "^\\+\\+\\+ [^/]*/([^\t]*).*" "\\1" target_file "${target_line}")
        list(APPEND torvex_juce_patched_files "${target_file}")
    endforeach()
endforeach()

set(torvex_juce_stamp "${TORVEX_JUCE_DIR}/patched.stamp")
set(torvex_juce_modules "${TORVEX_JUCE_DIR}/modules")
set(torvex_juce_previous_fingerprint "")
set(torvex_juce_previous_files "")
if(EXISTS "${torvex_juce_stamp}")
    file(STRINGS "${torvex_juce_stamp}" torvex_juce_stamp_lines)
    list(POP_FRONT torvex_juce_stamp_lines torvex_juce_previous_fingerprint)
    set(torvex_juce_previous_files ${torvex_juce_stamp_lines})
endif()

if(NOT torvex_juce_fingerprint STREQUAL torvex_juce_previous_fingerprint)
    find_program(TORVEX_PATCH_PROGRAM patch)
    if(NOT TORVEX_PATCH_PROGRAM)
        message(FATAL_ERROR "GNU patch is missing (scripts/install-deps.sh installs it): the JUCE client "
                            "patches in patches/juce/ cannot be applied")
    endif()
    file(REMOVE "${torvex_juce_stamp}")
    file(REMOVE_RECURSE "${torvex_juce_modules}")
    # file(COPY) keeps the installed files' times; a file an earlier copy had patched is touched
    # below, so what compiled the patched version compiles again.
    file(COPY "${torvex_juce_installed_modules}/" DESTINATION "${torvex_juce_modules}")
    foreach(patch_file IN LISTS torvex_juce_patches)
        get_filename_component(patch_name "${patch_file}" NAME)
        execute_process(
            COMMAND "${TORVEX_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- -p1 -d "${torvex_juce_modules}" -i "${patch_file}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE "${torvex_juce_modules}")
            torvex_juce_stop("The JUCE client patch ${patch_name} does not apply to the modules of "
                             "${torvex_juce_installed_modules} (after the patches before it):\n${patch_output}")
        endif()
        message(STATUS "JUCE client patch applied: ${patch_name}")
    endforeach()
    foreach(patched_file IN LISTS torvex_juce_previous_files)
        if(EXISTS "${torvex_juce_modules}/${patched_file}")
            file(TOUCH "${torvex_juce_modules}/${patched_file}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES torvex_juce_patched_files)
    string(REPLACE ";" "\n" torvex_juce_stamp_files "${torvex_juce_patched_files}")
    file(WRITE "${torvex_juce_stamp}" "${torvex_juce_fingerprint}\n${torvex_juce_stamp_files}\n")
endif()

# JUCE's CMake package as a copy whose only change is the modules folder: its helpers, juceaide and
# the LV2 helper stay the installed ones.
set(torvex_juce_package_copy "${TORVEX_JUCE_DIR}/cmake/JUCE-${TORVEX_JUCE_VERSION}")
string(REPLACE "${torvex_juce_installed_modules}" "${torvex_juce_modules}" torvex_juce_config
    "${torvex_juce_config}")
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${TORVEX_JUCE_PACKAGE_DIR}" torvex_juce_config
    "${torvex_juce_config}")
file(WRITE "${torvex_juce_package_copy}/JUCEConfig.cmake" "${torvex_juce_config}")
configure_file("${TORVEX_JUCE_PACKAGE_DIR}/JUCEConfigVersion.cmake"
    "${torvex_juce_package_copy}/JUCEConfigVersion.cmake" COPYONLY)

unset(JUCE_DIR CACHE)
find_package(JUCE ${TORVEX_JUCE_VERSION} EXACT CONFIG REQUIRED
    PATHS "${torvex_juce_package_copy}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
