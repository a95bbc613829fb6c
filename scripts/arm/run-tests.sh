#!/usr/bin/env bash
# The 64-bit ARM Linux stage: cross-builds the aarch64 module, torvex-host and the signal-core,
# processor and real-time tests (scripts/arm/build.sh), runs those tests under qemu-aarch64 (test
# preset "arm": each kernel test and the block form's equivalence with the literal frames on NEON
# and on the portable fallback; no allocation, lock or log on the audio thread), then checks the
# aarch64 bundle in the aarch64 torvex-host against the x86-64 module (tests/arm/arm_tests.py).
# Prints one PASS/FAIL line per part with its time, and "arm: N passed, N failed" last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

bundle_tests() {
    ensure_release_targets
    local work_dir="$arm_build_dir/emulated-tests"
    rm -rf "$work_dir"
    mkdir -p "$work_dir"
    timeout 1800 python3 "$repo_root/tests/arm/arm_tests.py" \
        --x86-host "$host_tool" --x86-bundle "$built_bundle" \
        --arm-host "$arm_host_tool" --arm-bundle "$arm_bundle" \
        --x86-presets "$built_vst3_presets" --arm-presets "$arm_vst3_presets" \
        --x86-lv2 "$built_lv2_bundle" --arm-lv2 "$arm_lv2_bundle" \
        --emulator "${arm_run[*]}" --work-dir "$work_dir"
}

run_stage arm/build bash "$repo_root/scripts/arm/build.sh"
if [ "$stage_failures" -eq 0 ]; then
    run_stage "arm/signal core, processor and real-time tests" test_preset arm
    run_stage "arm/bundle tests" bundle_tests
fi

stage_summary arm
