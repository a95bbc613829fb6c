#!/usr/bin/env bash
# Cross-builds Torvex for 64-bit ARM Linux: "Brannoway Torvex.vst3" with its aarch64-linux binary
# and moduleinfo.json, the LV2 bundle with the factory presets, the .vstpreset files, torvex-host and
# the test programs run under emulation, into build/arm (TORVEX_ARM_BUILD_DIR overrides it). The
# build runs the modules it has just built (JUCE's LV2 helper, the presets, moduleinfo.json) under
# qemu-aarch64. Every library comes from Debian's arm64 packages, so nothing is built from source.
# Arguments: the targets (default: all of the above).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(Torvex_VST3 Torvex_LV2 torvex-host Torvex_Presets Torvex_moduleinfo torvex_dsp_tests
        torvex_processor_tests torvex_realtime_tests)
fi

bash "$repo_root/scripts/arm/install-deps.sh"

# Debian's JUCE CMake package (and its prebuilt juceaide) belongs to the build machine's
# architecture, where a cross build's package search does not look.
juce_config="$(ls /usr/lib/"$(dpkg-architecture -qDEB_BUILD_MULTIARCH)"/cmake/JUCE-*/JUCEConfig.cmake | head -n 1)"

started=$SECONDS
cmake -S "$repo_root" -B "$arm_build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DJUCE_DIR="$(dirname "$juce_config")" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTORVEX_BUILD_TESTS=ON \
    -DTORVEX_BUILD_BENCHMARKS=OFF >/dev/null
echo "arm/build: configured in $((SECONDS - started)) s"

for target in "${targets[@]}"; do
    started=$SECONDS
    cmake --build "$arm_build_dir" -j"$jobs" --target "$target"
    echo "arm/build: $target built in $((SECONDS - started)) s"
done
