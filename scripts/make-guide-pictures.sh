#!/usr/bin/env bash
# Regenerates the user guide's pictures (docs/guide/*.png): installs what is missing, builds the
# plug-in and torvex-host in the shared build folder, then measures every picture from the built
# bundle through torvex-host. Arguments go to tools/guide/make_pictures.py (for example --quick,
# or --out DIR to draw somewhere else).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"

configure_preset release
build_preset release --target Torvex_VST3 torvex-host

# Debian's interpreter, the one that sees Debian's numpy and matplotlib (a python3 earlier on the
# PATH, from pyenv or a virtual environment, may not).
/usr/bin/python3 "$repo_root/tools/guide/make_pictures.py" --host "$host_tool" --bundle "$built_bundle" "$@"
