#!/usr/bin/env bash
# The 64-bit ARM Linux stage: cross-builds the aarch64 module, torvex-host and the signal-core and
# processor tests (scripts/arm/build.sh), runs those tests under qemu-aarch64, then checks the
# aarch64 bundle in the aarch64 torvex-host against the x86-64 module (tests/arm/arm_tests.py).
# Prints one PASS/FAIL line per part with its time, and "arm: N passed, N failed" last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
arm_build_dir_for_stage="$arm_build_dir"
source "$repo_root/scripts/common.sh"
arm_build_dir="$arm_build_dir_for_stage"

passes=0
failures=0
record() { # record NAME STARTED STATUS
    if [ "$3" -eq 0 ]; then
        echo "PASS arm/$1 ($((SECONDS - $2)) s)"
        passes=$((passes + 1))
    else
        echo "FAIL arm/$1 ($((SECONDS - $2)) s)"
        failures=$((failures + 1))
    fi
}

started=$SECONDS
status=0
bash "$repo_root/scripts/arm/build.sh" || status=$?
record build "$started" "$status"
if [ "$status" -ne 0 ]; then
    echo "arm: $passes passed, $failures failed"
    exit 1
fi

# Every test of the signal core: each kernel test and the block form's equivalence with the literal
# frames run on NEON and on the portable fallback.
started=$SECONDS
status=0
(cd "$arm_build_dir" && timeout 1200 "${arm_run[@]}" tests/dsp/torvex_dsp_tests --gtest_brief=1) || status=$?
record "signal core tests" "$started" "$status"

# The processor's tests, all of them (TORVEX_ARM_PROCESSOR_FILTER narrows them for a quick look).
processor_filter="${TORVEX_ARM_PROCESSOR_FILTER:-*}"
started=$SECONDS
status=0
(cd "$arm_build_dir" && timeout 1800 "${arm_run[@]}" tests/processor/torvex_processor_tests --gtest_brief=1 \
    "--gtest_filter=$processor_filter") || status=$?
record "processor tests" "$started" "$status"

# No allocation, lock or log on the audio thread on the NEON and portable kernels too.
started=$SECONDS
status=0
(cd "$arm_build_dir" && timeout 900 "${arm_run[@]}" tests/processor/realtime/torvex_realtime_tests --gtest_brief=1) \
    || status=$?
record "realtime tests" "$started" "$status"

# The x86-64 module and host the aarch64 ones are compared with (already built by run-tests.sh
# when this runs in CI; otherwise built here).
x86_presets="$build_dir/presets/VST3"
if [ ! -x "$host_tool" ] || [ ! -d "$x86_presets" ] || [ ! -f "$built_bundle/Contents/Resources/moduleinfo.json" ]; then
    configure
    cmake --build "$build_dir" -j"$jobs" --target torvex-host Torvex_Presets Torvex_moduleinfo
fi

work_dir="$arm_build_dir/emulated-tests"
rm -rf "$work_dir"
mkdir -p "$work_dir"
started=$SECONDS
status=0
timeout 1800 python3 "$repo_root/tests/arm/arm_tests.py" \
    --x86-host "$host_tool" --x86-bundle "$built_bundle" \
    --arm-host "$arm_host_tool" --arm-bundle "$arm_bundle" \
    --x86-presets "$x86_presets" --arm-presets "$arm_build_dir/presets/VST3" \
    --x86-lv2 "$build_dir/source/Torvex_artefacts/Release/LV2/Brannoway Torvex.lv2" --arm-lv2 "$arm_lv2_bundle" \
    --emulator "${arm_run[*]}" --work-dir "$work_dir" || status=$?
record "bundle tests" "$started" "$status"

echo "arm: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
