# Shared settings for the Windows cross-build scripts.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
win_build_dir="${TORVEX_WIN_BUILD_DIR:-$repo_root/build/windows}"
win_deps_dir="${TORVEX_WIN_DEPS:-$HOME/.cache/torvex-win-deps}"
jobs="${TORVEX_JOBS:-$(nproc)}"
toolchain_file="$repo_root/cmake/toolchains/mingw-w64-x86_64.cmake"
bundle_name="Brannoway Torvex.vst3"
win_bundle="$win_build_dir/source/Torvex_artefacts/Release/VST3/$bundle_name"
win_module="$win_bundle/Contents/x86_64-win/$bundle_name"
win_host_tool="$win_build_dir/tools/torvex-host.exe"
win_scan_build_dir="$win_build_dir/scan"
win_scan_host="$win_scan_build_dir/torvex-scan-host.exe"
triple=x86_64-w64-mingw32

export CCACHE_BASEDIR="$repo_root"

# One Wine prefix for the build (which runs the Windows torvex-host to write the bundle's
# moduleinfo.json) and the tests. No Mono or Gecko installer prompts: nothing here uses .NET or the
# HTML engine.
export WINEPREFIX="$win_build_dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
