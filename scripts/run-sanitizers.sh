#!/usr/bin/env bash
# The signal core and processor tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrency test under ThreadSanitizer. Each sanitizer keeps its own build folder (build/asan,
# build/tsan) and builds only the executables it runs, so a second run is incremental.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

asan_dir="${TORVEX_ASAN_BUILD_DIR:-$repo_root/build/asan}"
tsan_dir="${TORVEX_TSAN_BUILD_DIR:-$repo_root/build/tsan}"
failures=0

configure_sanitizer() {
    cmake -S "$repo_root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_SANITIZER="$2" \
        -DTORVEX_BUILD_BENCHMARKS=OFF >/dev/null
}

# Runs a stage, timing it, and prints one PASS/FAIL line for it.
stage() {
    local name="$1"
    shift
    local started=$SECONDS
    if "$@"; then
        echo "PASS $name ($((SECONDS - started)) s)"
    else
        echo "FAIL $name ($((SECONDS - started)) s)"
        failures=$((failures + 1))
    fi
}

asan_stage() {
    configure_sanitizer "$asan_dir" address
    # torvex-scan-host brings the VST 3 module (built under the sanitizers too) with it.
    cmake --build "$asan_dir" -j"$jobs" --target torvex_dsp_tests torvex_processor_tests torvex-scan-host
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    "$asan_dir/tests/dsp/torvex_dsp_tests" --gtest_brief=1
    with_display "$asan_dir/tests/processor/torvex_processor_tests" --gtest_brief=1
    # The call orders real hosts make, through the module's VST 3 client; the editor's size comes
    # from a private settings folder.
    XDG_CONFIG_HOME="$asan_dir/editor-config" \
        "$asan_dir/tests/scan/torvex-scan-host" "$asan_dir/source/Torvex_artefacts/RelWithDebInfo/VST3/$bundle_name" \
        --call-orders --own-display
}

tsan_stage() {
    configure_sanitizer "$tsan_dir" thread
    cmake --build "$tsan_dir" -j"$jobs" --target torvex_concurrency_tests
    # Some kernels randomise mappings beyond what ThreadSanitizer's shadow layout allows, so the
    # run goes without address randomisation.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        setarch "$(uname -m)" -R "$tsan_dir/tests/concurrency/torvex_concurrency_tests" --gtest_brief=1
}

stage "address+undefined sanitizer: signal core and processor tests, host call orders" asan_stage
stage "thread sanitizer: concurrency test" tsan_stage

[ "$failures" -eq 0 ]
