#!/usr/bin/env bash
# Cross-builds Torvex for 64-bit ARM Linux (preset "arm", build/arm): "Brannoway Torvex.vst3" with
# its aarch64-linux binary and moduleinfo.json, the LV2 bundle with the factory presets, the
# .vstpreset files, torvex-host and the test programs run under emulation. The build runs the modules
# it has just built (JUCE's LV2 helper, the presets, moduleinfo.json) under qemu-aarch64. Every
# library comes from Debian's arm64 packages, so nothing is built from source. Arguments: targets to
# build instead of the preset's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

bash "$repo_root/scripts/arm/install-deps.sh"

started=$SECONDS
configure_preset arm
echo "arm/build: configured in $((SECONDS - started)) s"
started=$SECONDS
if [ "$#" -gt 0 ]; then
    build_preset arm --target "$@"
else
    build_preset arm
fi
echo "arm/build: built in $((SECONDS - started)) s"
