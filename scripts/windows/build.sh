#!/usr/bin/env bash
# Cross-builds the 64-bit Windows module "Brannoway Torvex.vst3", its moduleinfo.json and the
# Windows torvex-host on Debian (preset "windows", build/windows): installs what is missing, builds
# the target's image libraries into the cache once, then builds with the MinGW-w64 toolchain. Wine is
# the build's emulator (bounded to 300 s a run): the Windows torvex-host writes the bundle's
# moduleinfo.json from what the built module reports (target Torvex_moduleinfo). With "scan-host" as
# the only argument it builds the Windows torvex-scan-host instead (tests/scan, a project of its own:
# no JUCE).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

bash "$repo_root/scripts/windows/install-deps.sh"
bash "$repo_root/scripts/windows/build-deps.sh"
use_wine_prefix

started=$SECONDS
if [ "$*" = scan-host ]; then
    cmake -S "$repo_root/tests/scan" -B "$win_scan_build_dir" \
        -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/toolchains/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$win_scan_build_dir" -j"$jobs"
    echo "windows/build: $win_scan_host built in $((SECONDS - started)) s"
    exit 0
fi

configure_preset windows
if [ "$#" -gt 0 ]; then
    build_preset windows --target "$@"
else
    build_preset windows
fi
echo "windows/build: built in $((SECONDS - started)) s"
