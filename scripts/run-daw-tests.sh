#!/usr/bin/env bash
# The DAW stage: Debian's Ardour 7, run headless through ardour7-lua on its Dummy backend, loads the
# built modules as a user's session would and its exports are compared with torvex-host's renders
# (tests/daw/daw_tests.py); then Debian's Jalv runs the LV2 module on JACK's dummy backend from a
# user's saved state (tests/daw/jalv_tests.py). Installs Ardour, Jalv and JACK when missing. Every
# host run is bounded in time, and so is each part (TORVEX_DAW_SECONDS, default 900;
# TORVEX_JALV_SECONDS, default 60). Prints "daw: N passed, N failed" and "jalv: N passed, N failed".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$repo_root/scripts/apt-packages.sh"
apt_caller=run-daw-tests

install_missing ardour jalv jackd2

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
# Its bundle's folder is made when the build is configured, its module only when the target is built.
plain_bundle="$build_dir/tests/daw/plain/Plain Restart.vst3"
if [ ! -f "$plain_bundle/Contents/x86_64-linux/Plain Restart.so" ]; then
    build_preset release --target torvex_daw_plain_plugin
fi

status=0
timeout --kill-after=30 "${TORVEX_DAW_SECONDS:-900}" \
    /usr/bin/python3 "$repo_root/tests/daw/daw_tests.py" \
        --host "$host_tool" --vst3-bundle "$built_bundle" "${lv2_arguments[@]}" "${preset_arguments[@]}" \
        --plain-vst3 "$plain_bundle" \
        --scripts "$repo_root/tests/daw" --work-dir "$work_dir" || status=$?

# Jalv runs whatever Ardour's part said, so a failure in one hides nothing of the other.
timeout --kill-after=10 "${TORVEX_JALV_SECONDS:-60}" \
    /usr/bin/python3 "$repo_root/tests/daw/jalv_tests.py" \
        --host "$host_tool" --vst3-bundle "$built_bundle" --lv2-bundle "$built_lv2_bundle" \
        --vst3-presets "$built_vst3_presets" --work-dir "$build_dir/jalv-tests" || status=$?
exit "$status"
