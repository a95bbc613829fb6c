#!/usr/bin/env bash
# Runs the Wine tests inside one X session (run-tests.sh starts it under xvfb-run): prepares the
# Wine prefix, runs tests/windows/wine_tests.py with the given arguments, and waits for the
# prefix's wineserver to finish before the display goes away.
set -euo pipefail
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

wineboot --init >/dev/null 2>&1
status=0
# Debian's interpreter, which has python3-pefile (another python3 may come first on PATH).
/usr/bin/python3 "$repo_root/tests/windows/wine_tests.py" "$@" || status=$?
wineserver --wait || true
exit "$status"
