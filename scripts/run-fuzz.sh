#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz, incremental) and runs each for a bounded
# time from its seed corpus in tests/fuzz/corpus/<target>. New inputs go to a corpus inside the
# build folder, so the repository's seeds stay as committed; a crash leaves its input in
# build/fuzz/artifacts and fails the stage.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fuzz_dir="${TORVEX_FUZZ_BUILD_DIR:-$repo_root/build/fuzz}"
fuzz_seconds="${TORVEX_FUZZ_SECONDS:-60}"
failures=0

CC=clang CXX=clang++ cmake -S "$repo_root" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVEX_SANITIZER=fuzzer -DTORVEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz_dir" -j"$jobs" --target torvex_fuzz_state torvex_fuzz_processor

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in state processor; do
    seeds="$repo_root/tests/fuzz/corpus/$target"
    corpus="$fuzz_dir/corpus/$target"
    artifacts="$fuzz_dir/artifacts/$target/"
    log="$fuzz_dir/$target.log"
    mkdir -p "$corpus" "$artifacts"

    # A target's dictionary (tests/fuzz/<target>.dict) gives the mutator the tokens its input is made of.
    dictionary=()
    [ -f "$repo_root/tests/fuzz/$target.dict" ] && dictionary=(-dict="$repo_root/tests/fuzz/$target.dict")

    started=$SECONDS
    if "$fuzz_dir/tests/fuzz/torvex_fuzz_$target" "$corpus" "$seeds" "${dictionary[@]}" -max_total_time="$fuzz_seconds" \
        -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1; then
        verdict=PASS
    else
        verdict=FAIL
        failures=$((failures + 1))
        tail -n 60 "$log"
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "$verdict fuzz $target: ${runs:-?} executions in $((SECONDS - started)) s (log: $log)"
done

[ "$failures" -eq 0 ]
