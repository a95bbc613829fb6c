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

# User-mode emulation, called explicitly (no binfmt registration is assumed). The C library and
# loader come from the cross toolchain's root; the multiarch libraries (/usr/lib/aarch64-linux-gnu)
# are found through the loader's cache as on an ARM machine.
arm_run=(qemu-aarch64 -L "/usr/$arm_triple")

export CCACHE_BASEDIR="$repo_root"
