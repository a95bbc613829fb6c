#!/usr/bin/env bash
# The Windows stage: cross-builds the Windows module, its moduleinfo.json, torvex-host and
# torvex-scan-host (scripts/windows/build.sh), makes sure the Linux module and host are built for
# comparison, then runs the Wine tests in tests/windows/ under a virtual X display. Prints
# "windows: N passed, N failed" last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

stage_started=$SECONDS
bash "$repo_root/scripts/windows/build.sh"
bash "$repo_root/scripts/windows/build.sh" scan-host
build_seconds=$((SECONDS - stage_started))

ensure_release_targets

work_dir="$win_build_dir/wine-tests"
rm -rf "$work_dir"
mkdir -p "$work_dir"

echo "windows stage: cross build ${build_seconds} s; test files in $work_dir"
use_wine_prefix
xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$repo_root/scripts/windows/wine-session.sh" \
        --linux-host "$host_tool" --linux-bundle "$built_bundle" \
        --windows-host "$win_host_tool" --windows-bundle "$win_bundle" --scan-host "$win_scan_host" \
        --work-dir "$work_dir"
