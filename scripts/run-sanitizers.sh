#!/usr/bin/env bash
# The signal core and processor tests and the call orders real hosts make under AddressSanitizer +
# UndefinedBehaviorSanitizer (preset "asan", clang; run-fuzz.sh builds its targets from the same
# objects), and the concurrency test under ThreadSanitizer (preset "tsan"). Each builds only the
# executables it runs, in its own folder, so a second run is incremental. Prints one PASS/FAIL line
# per sanitizer and "sanitizers: N passed, N failed" last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

address_and_undefined() {
    configure_preset asan
    # torvex-scan-host brings the VST 3 module (built under the sanitizers too) with it.
    build_preset asan
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        test_preset asan
}

thread() {
    configure_preset tsan
    build_preset tsan
    # Some kernels randomise mappings beyond what ThreadSanitizer's shadow layout allows, so the
    # tests run without address randomisation (setarch's personality passes to ctest's children).
    (cd "$repo_root" && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        setarch "$(uname -m)" -R ctest --preset tsan -j"$jobs")
}

run_stage "address+undefined sanitizer: signal core, processor, host call orders" address_and_undefined
run_stage "thread sanitizer: concurrency" thread

stage_summary sanitizers
