#!/usr/bin/env bash
# Builds the libFuzzer targets in the address+undefined folder (preset "fuzz": the objects the
# sanitizer stage built) and runs each for a bounded time from its seed corpus in
# tests/fuzz/corpus/<target>. New inputs go to a corpus inside the build folder, so the repository's
# seeds stay as committed; a crash leaves its input in build/asan/fuzz-artifacts and fails the stage.
# Prints one PASS/FAIL line per target with its executions, and "fuzzing: N passed, N failed" last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fuzz_seconds="${TORVEX_FUZZ_SECONDS:-60}"

configure_preset asan
build_preset fuzz

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# fuzz TARGET: runs one target and prints how many inputs it executed.
fuzz() {
    local target="$1"
    local seeds="$repo_root/tests/fuzz/corpus/$target"
    local corpus="$asan_dir/fuzz-corpus/$target"
    local artifacts="$asan_dir/fuzz-artifacts/$target/"
    local log="$asan_dir/fuzz-$target.log"
    mkdir -p "$corpus" "$artifacts"

    # A target's dictionary (tests/fuzz/<target>.dict) gives the mutator the tokens its input is made of.
    local dictionary=()
    [ -f "$repo_root/tests/fuzz/$target.dict" ] && dictionary=(-dict="$repo_root/tests/fuzz/$target.dict")

    local status=0
    "$asan_dir/tests/fuzz/torvex_fuzz_$target" "$corpus" "$seeds" "${dictionary[@]}" \
        -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || tail -n 60 "$log"
    echo "fuzz $target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions (log: $log)"
    return "$status"
}

# libFuzzer runs on one thread, so the targets run side by side, each for its full time.
start_stage "fuzz state" fuzz state
start_stage "fuzz processor" fuzz processor
start_stage "fuzz presets" fuzz presets
finish_stage "fuzz state"
finish_stage "fuzz processor"
finish_stage "fuzz presets"

stage_summary fuzzing
