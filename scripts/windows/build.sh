#!/usr/bin/env bash
# Cross-builds the 64-bit Windows module "Brannoway Torvex.vst3" and the Windows torvex-host on
# Debian: installs what is missing, builds the target's image libraries into the cache once, then
# builds with the MinGW-w64 toolchain into build/windows (TORVEX_WIN_BUILD_DIR overrides it). Wine
# is the build's emulator (bounded to 300 s a run): the Windows torvex-host writes the bundle's
# moduleinfo.json from what the built module reports (target Torvex_moduleinfo). With "scan-host" as the only argument it
# builds the Windows torvex-scan-host instead (tests/scan, a project of its own: no JUCE).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(Torvex_VST3 torvex-host Torvex_moduleinfo)
fi

bash "$repo_root/scripts/windows/install-deps.sh"
bash "$repo_root/scripts/windows/build-deps.sh"

# Debian's JUCE CMake package (and its prebuilt juceaide) belongs to the build machine's
# architecture, where a cross build's package search does not look.
juce_config="$(ls /usr/lib/"$(dpkg-architecture -qDEB_BUILD_MULTIARCH)"/cmake/JUCE-*/JUCEConfig.cmake | head -n 1)"

started=$SECONDS
if [ "${targets[*]}" = scan-host ]; then
    cmake -S "$repo_root/tests/scan" -B "$win_scan_build_dir" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$win_scan_build_dir" -j"$jobs"
    echo "windows/build: $win_scan_host built in $((SECONDS - started)) s"
    exit 0
fi

cmake -S "$repo_root" -B "$win_build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DJUCE_DIR="$(dirname "$juce_config")" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTORVEX_WIN_DEPS_PREFIX="$win_deps_dir/prefix" \
    -DTORVEX_BUILD_TESTS=OFF \
    -DTORVEX_BUILD_BENCHMARKS=OFF \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=timeout;300;wine" >/dev/null
cmake --build "$win_build_dir" -j"$jobs" --target "${targets[@]}"
echo "windows/build: ${targets[*]} built in $((SECONDS - started)) s"
if [ -f "$win_module" ]; then
    echo "windows/build: module $win_module"
fi
