# Shared settings for the 64-bit ARM Linux cross-build scripts.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
arm_build_dir="${TORVEX_ARM_BUILD_DIR:-$repo_root/build/arm}"
jobs="${TORVEX_JOBS:-$(nproc)}"
toolchain_file="$repo_root/cmake/toolchains/aarch64-linux-gnu.cmake"
arm_triple=aarch64-linux-gnu
bundle_name="Brannoway Torvex.vst3"
arm_bundle="$arm_build_dir/source/Torvex_artefacts/Release/VST3/$bundle_name"
arm_module="$arm_bundle/Contents/aarch64-linux/Brannoway Torvex.so"
arm_host_tool="$arm_build_dir/tools/torvex-host"
arm_lv2_bundle="$arm_build_dir/source/Torvex_artefacts/Release/LV2/Brannoway Torvex.lv2"

# User-mode emulation, called explicitly (no binfmt registration is assumed). The loader, the C
# library and every other library come from Debian's arm64 multiarch packages (/lib/aarch64-linux-gnu,
# found through the loader's cache as on an ARM machine). The cross toolchain's own copy of the C
# library is a different build: a loader from one with the C library of the other hangs the first
# thread start, so the root stays the system's own.
arm_run=(qemu-aarch64 -L /)

export CCACHE_BASEDIR="$repo_root"
