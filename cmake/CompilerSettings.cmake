# Warning flags for the project's own code (JUCE's recommended set plus a few of ours),
# and the optional sanitizer build.

# JUCE's recommended GCC/Clang warning set (what JUCE's own headers are kept clean against),
# plus a few that catch mistakes common in DSP code.
set(TORVEX_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
    -Wno-ignored-qualifiers -Wswitch-enum -Wredundant-decls -Wno-strict-overflow -Wshadow
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant
    -Wnon-virtual-dtor -Wformat=2)
# GCC-only flags above are harmless to clang once it stops warning about them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND TORVEX_WARNING_FLAGS -Wno-unknown-warning-option)
endif()
if(TORVEX_WARNINGS_AS_ERRORS)
    list(APPEND TORVEX_WARNING_FLAGS -Werror)
endif()

# Applies the warning flags to a target's own source files only: JUCE's module sources, which
# JUCE targets compile alongside them, keep JUCE's own settings. Call it in the directory that
# created the target.
function(torvex_enable_warnings target)
    get_target_property(sources ${target} SOURCES)
    set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS ${TORVEX_WARNING_FLAGS})
endfunction()

if(TORVEX_SANITIZER STREQUAL "address")
    # Built with clang, the same objects also serve the libFuzzer targets (tests/fuzz): everything is
    # instrumented for coverage, and only the fuzz targets link libFuzzer's main.
    set(torvex_address_flags -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(torvex_address_flags -fsanitize=fuzzer-no-link,address,undefined)
    endif()
    add_compile_options(${torvex_address_flags} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TORVEX_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TORVEX_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TORVEX_SANITIZER must be empty, 'address' (address+undefined) or 'thread'")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()
