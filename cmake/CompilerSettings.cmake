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
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TORVEX_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TORVEX_SANITIZER STREQUAL "fuzzer")
    # libFuzzer (clang only): everything instrumented for coverage under address+undefined; the
    # fuzz targets add -fsanitize=fuzzer at link time for libFuzzer's main.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TORVEX_SANITIZER=fuzzer needs clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT TORVEX_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TORVEX_SANITIZER must be empty, 'address', 'thread' or 'fuzzer'")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()
