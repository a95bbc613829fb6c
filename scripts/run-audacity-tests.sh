#!/usr/bin/env bash
# The Audacity stage: Debian's Audacity 3.2, headless on an X server of its own and driven through
# its scripting pipe, scans the built LV2 module, applies it and exports, and the exports are
# compared with torvex-host's renders (tests/audacity/audacity_tests.py). Installs Audacity when
# missing; the run itself is bounded in time (TORVEX_AUDACITY_SECONDS, default 300). Prints
# "audacity: N passed, N failed" last.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$repo_root/scripts/apt-packages.sh"
apt_caller=run-audacity-tests

install_missing audacity xvfb x11-utils imagemagick xdotool

ensure_release_targets

timeout --kill-after=30 "${TORVEX_AUDACITY_SECONDS:-300}" \
    /usr/bin/python3 "$repo_root/tests/audacity/audacity_tests.py" \
        --host "$host_tool" --vst3-bundle "$built_bundle" --lv2-bundle "$built_lv2_bundle" \
        --vst3-presets "$built_vst3_presets" --work-dir "$build_dir/audacity-tests"
