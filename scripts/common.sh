# Shared by every script (sourced): where each build configuration of CMakePresets.json builds, the
# artefacts one stage hands the next, and the stage runner that prints each PASS/FAIL line.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TORVEX_JOBS:-$(nproc)}"
bundle_name="Brannoway Torvex.vst3"
lv2_bundle_name="Brannoway Torvex.lv2"
# Where VST 3 hosts look for the vendor's presets, below a presets folder.
vst3_presets_subdir="Brannoway/Brannoway Torvex"
# What a user installs, and what the packages are made of: Torvex_Presets writes the factory presets
# through both modules, Torvex_Guide puts the user guide into both bundles.
user_targets=(Torvex_VST3 Torvex_LV2 Torvex_Presets Torvex_Guide Torvex_moduleinfo torvex-host)
# The release packages (scripts/package.sh).
package_name=brannoway-torvex
dist_dir="${TORVEX_DIST_DIR:-$repo_root/dist}"

# The binary folders of the presets; a script configures them with configure_preset.
build_dir="$repo_root/build/release"
asan_dir="$repo_root/build/asan"
tsan_dir="$repo_root/build/tsan"
win_build_dir="$repo_root/build/windows"
arm_build_dir="$repo_root/build/arm"

# The native release artefacts: what users install, and what the cross builds and the DAW are
# compared with.
built_bundle="$build_dir/source/Torvex_artefacts/Release/VST3/$bundle_name"
built_lv2_bundle="$build_dir/source/Torvex_artefacts/Release/LV2/$lv2_bundle_name"
built_vst3_presets="$build_dir/presets/VST3"
host_tool="$build_dir/tools/torvex-host"

# The Windows cross build. The target's image libraries are built from Debian's sources into a cache
# outside the tree once (scripts/windows/build-deps.sh; cmake/WindowsCross.cmake finds them there).
win_triple=x86_64-w64-mingw32
win_deps_dir="$HOME/.cache/torvex-win-deps"
win_bundle="$win_build_dir/source/Torvex_artefacts/Release/VST3/$bundle_name"
win_module="$win_bundle/Contents/x86_64-win/$bundle_name"
win_host_tool="$win_build_dir/tools/torvex-host.exe"
# torvex-scan-host for Windows is a project of its own (tests/scan, no JUCE).
win_scan_build_dir="$win_build_dir/scan"
win_scan_host="$win_scan_build_dir/torvex-scan-host.exe"

# The 64-bit ARM Linux cross build.
arm_triple=aarch64-linux-gnu
arm_bundle="$arm_build_dir/source/Torvex_artefacts/Release/VST3/$bundle_name"
arm_module="$arm_bundle/Contents/aarch64-linux/Brannoway Torvex.so"
arm_host_tool="$arm_build_dir/tools/torvex-host"
arm_lv2_bundle="$arm_build_dir/source/Torvex_artefacts/Release/LV2/$lv2_bundle_name"
arm_vst3_presets="$arm_build_dir/presets/VST3"
# User-mode emulation, called explicitly (no binfmt registration is assumed). The loader, the C
# library and every other library come from Debian's arm64 multiarch packages (/lib/aarch64-linux-gnu,
# found through the loader's cache as on an ARM machine). The cross toolchain's own copy of the C
# library is a different build: a loader from one with the C library of the other hangs the first
# thread start, so the root stays the system's own.
arm_run=(qemu-aarch64 -L /)

export CCACHE_BASEDIR="$repo_root"

# user_install_tree ROOT VST3 LV2 HOST PRESETS: the folder packaging/linux/install.sh installs from
# (what the .tar.gz unpacks to, and what the source build installs through): both bundles, the
# factory presets, torvex-host and the two scripts.
user_install_tree() {
    local root="$1"
    rm -rf "$root"
    mkdir -p "$root/presets"
    cp -R "$2" "$3" "$root/"
    cp "$4" "$root/torvex-host"
    cp "$5/"*.vstpreset "$root/presets/"
    cp "$repo_root/packaging/linux/install.sh" "$repo_root/packaging/linux/uninstall.sh" "$root/"
}

# Configures a preset's binary folder: configure_preset PRESET [CMAKE ARGUMENTS].
configure_preset() {
    (cd "$repo_root" && cmake --preset "$1" "${@:2}" >/dev/null)
}

# Builds a build preset: build_preset PRESET [--target T ...] (targets replace the preset's own).
build_preset() {
    (cd "$repo_root" && cmake --build --preset "$1" -j"$jobs" "${@:2}")
}

# Runs a test preset with an X display (the editor's tests open windows): test_preset PRESET
# [CTEST ARGUMENTS].
test_preset() {
    (cd "$repo_root" && with_display ctest --preset "$1" -j"$jobs" "${@:2}")
}

# Builds the native release targets a stage needs when they are missing (the test command's build
# stage has made them all; a stage run on its own builds what it compares with).
ensure_release_targets() {
    if [ ! -x "$host_tool" ] || [ ! -f "$built_bundle/Contents/Resources/moduleinfo.json" ] \
        || [ ! -d "$built_vst3_presets" ] || [ ! -f "$built_lv2_bundle/manifest.ttl" ]; then
        configure_preset release
        build_preset release --target "${user_targets[@]}"
    fi
}

# Runs a command with an X display: the one the caller has, or a private virtual one.
with_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}

# One Wine prefix for the Windows build (which runs torvex-host.exe to write the bundle's
# moduleinfo.json) and its tests. No Mono or Gecko installer prompts: nothing here uses .NET or the
# HTML engine.
use_wine_prefix() {
    export WINEPREFIX="$win_build_dir/wineprefix"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

# The stage runner: run_stage NAME COMMAND... runs the command, prints "PASS NAME (N s)" or
# "FAIL NAME (N s)" and counts it; start_stage and finish_stage NAME do the same in two steps, so
# that stages can run side by side; stage_summary LABEL prints "LABEL: N passed, N failed" and fails
# when anything did.
stage_passes=0
stage_failures=0
declare -A stage_pids stage_starts

start_stage() {
    local name="$1"
    shift
    # In the background, so that a stage that is a shell function still stops at its first failing
    # command: bash ignores errexit in a function whose status a caller tests.
    "$@" &
    stage_pids[$name]=$!
    stage_starts[$name]=$SECONDS
}

finish_stage() {
    local name="$1" status=0
    wait "${stage_pids[$name]}" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "PASS $name ($((SECONDS - stage_starts[$name])) s)"
        stage_passes=$((stage_passes + 1))
    else
        echo "FAIL $name ($((SECONDS - stage_starts[$name])) s)"
        stage_failures=$((stage_failures + 1))
    fi
    return 0
}

run_stage() {
    start_stage "$@"
    finish_stage "$1"
}

stage_summary() {
    echo "$1: $stage_passes passed, $stage_failures failed"
    [ "$stage_failures" -eq 0 ]
}

# The product's version: the CMake project's, its one definition.
project_version() {
    sed -n 's/^project(BrannowayTorvex VERSION \([0-9][0-9.]*\) .*/\1/p' "$repo_root/CMakeLists.txt"
}
