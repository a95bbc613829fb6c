#!/usr/bin/env bash
# The DAW stage: Debian's Ardour 7, run headless through ardour7-lua on its Dummy backend, loads the
# built modules as a user's session would and its exports are compared with torvex-host's renders
# (tests/daw/daw_tests.py). Installs Ardour when missing. Every Ardour run is bounded in time, and
# so is the whole stage (TORVEX_DAW_SECONDS, default 900). Prints "daw: N passed, N failed, N skipped"
# last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$repo_root/scripts/apt-packages.sh"
apt_caller=run-daw-tests

install_missing ardour

# The modules and host under test (already built by the test command's build stage).
ensure_release_targets

work_dir="$build_dir/daw-tests"
rm -rf "$work_dir"
mkdir -p "$work_dir"

lv2_arguments=()
if [ -f "$built_lv2_bundle/manifest.ttl" ]; then
    lv2_arguments=(--lv2-bundle "$built_lv2_bundle")
fi
# The factory .vstpreset files the build wrote (cmake/Presets.cmake); the VST 3 preset checks skip loudly without.
preset_arguments=()
if [ -d "$built_vst3_presets" ]; then
    preset_arguments=(--vst3-presets "$built_vst3_presets")
fi

# The plain plug-in without JUCE that shows whose a freeze in Ardour's preset list is (tests/daw/plain).
plain_bundle="$build_dir/tests/daw/plain/Plain Restart.vst3"
if [ ! -d "$plain_bundle" ]; then
    build_preset release --target torvex_daw_plain_plugin
fi

timeout --kill-after=30 "${TORVEX_DAW_SECONDS:-900}" \
    /usr/bin/python3 "$repo_root/tests/daw/daw_tests.py" \
        --host "$host_tool" --vst3-bundle "$built_bundle" "${lv2_arguments[@]}" "${preset_arguments[@]}" \
        --plain-vst3 "$plain_bundle" \
        --scripts "$repo_root/tests/daw" --work-dir "$work_dir"
