#!/usr/bin/env bash
# The test command: installs what is missing, then runs each stage in turn (the format check, the
# release build and its whole suite, the Debug suites, the sanitizers, fuzzing, the Windows cross build under Wine,
# the 64-bit ARM cross build under qemu, the packages as a user installs them, and Ardour), each
# printing its PASS/FAIL line with its time, and "stages: N passed, N failed" last. Every stage
# reuses what the stages before it built.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"

build() {
    configure_preset release
    build_preset release
}

# The contributors' inner loop (docs/development.md): the signal core, processor, presets and editor
# suites in the Debug configuration, where JUCE's assertions and leak detectors are live. Its build
# folder is its own; nothing another stage builds is compiled in Debug.
debug_suites() {
    configure_preset debug
    build_preset debug
    test_preset debug
}

# The editor tests open real windows, so the suite runs with an X display. The soak test (label
# "soak") runs minutes of audio through the bundle within it.
run_stage format bash "$repo_root/scripts/check-format.sh"
run_stage build build
run_stage "test suite" test_preset release
run_stage debug debug_suites
run_stage sanitizers bash "$repo_root/scripts/run-sanitizers.sh"
run_stage fuzzing bash "$repo_root/scripts/run-fuzz.sh"
run_stage windows bash "$repo_root/scripts/windows/run-tests.sh"
run_stage arm bash "$repo_root/scripts/arm/run-tests.sh"
run_stage packages bash "$repo_root/scripts/run-package-tests.sh"
run_stage daw bash "$repo_root/scripts/run-daw-tests.sh"

stage_summary stages
