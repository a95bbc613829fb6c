#!/usr/bin/env bash
# Installs what is missing, builds everything once and runs the whole test suite, then the
# sanitizer, fuzzing, Windows (cross build + Wine), 64-bit ARM (cross build + qemu) and DAW (Ardour)
# stages.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"

failures=0
passes=0
started=$SECONDS
if bash "$repo_root/scripts/check-format.sh"; then
    echo "PASS format ($((SECONDS - started)) s)"
    passes=$((passes + 1))
else
    echo "FAIL format ($((SECONDS - started)) s)"
    failures=$((failures + 1))
fi

started=$SECONDS
configure
cmake --build "$build_dir" -j"$jobs"
echo "built ($((SECONDS - started)) s)"

# The editor tests open real windows, so the suite runs with an X display. The soak test (label
# "soak") runs minutes of audio through the bundle within it.
started=$SECONDS
if with_display ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600; then
    echo "PASS test suite ($((SECONDS - started)) s)"
    passes=$((passes + 1))
else
    echo "FAIL test suite ($((SECONDS - started)) s)"
    failures=$((failures + 1))
fi

# Further stages, each in its own build folder and bounded in time; each prints its PASS/FAIL lines.
for stage in run-sanitizers.sh run-fuzz.sh windows/run-tests.sh arm/run-tests.sh run-daw-tests.sh; do
    started=$SECONDS
    if bash "$repo_root/scripts/$stage"; then
        echo "PASS $stage ($((SECONDS - started)) s)"
        passes=$((passes + 1))
    else
        echo "FAIL $stage ($((SECONDS - started)) s)"
        failures=$((failures + 1))
    fi
done

echo "stages: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
