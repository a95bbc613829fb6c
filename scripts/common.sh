# Shared settings for the project's scripts: one build folder that every command reuses.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TORVEX_BUILD_DIR:-$repo_root/build/release}"
jobs="${TORVEX_JOBS:-$(nproc)}"
bundle_name="Brannoway Torvex.vst3"
built_bundle="$build_dir/source/Torvex_artefacts/Release/VST3/$bundle_name"
host_tool="$build_dir/tools/torvex-host"

export CCACHE_BASEDIR="$repo_root"

configure() {
    cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# Runs a command with an X display: the one the caller has, or a private virtual one.
with_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}

# The product's version: the CMake project's, its one definition.
project_version() {
    sed -n 's/^project(BrannowayTorvex VERSION \([0-9][0-9.]*\) .*/\1/p' "$repo_root/CMakeLists.txt"
}
