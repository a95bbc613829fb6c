#!/usr/bin/env bash
# Installs what is missing, builds everything once and runs the whole test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure
cmake --build "$build_dir" -j"$jobs"

# The editor tests open real windows, so the suite runs with an X display.
with_display ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600
