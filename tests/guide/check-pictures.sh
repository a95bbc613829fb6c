#!/usr/bin/env bash
# The guide's picture script, run in its quick form against the built bundle into a temporary
# folder: it must finish and write every picture it names as a PNG. How they look is not judged.
# Usage: check-pictures.sh TORVEX_HOST BUNDLE
set -euo pipefail
host_tool="$1"
bundle="$2"
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/guide/make_pictures.py"

out="$(mktemp -d "${TMPDIR:-/tmp}/torvex-guide-test.XXXXXX")"
trap 'rm -rf "$out"' EXIT

# Debian's interpreter, which sees the numpy and matplotlib that install-deps.sh installs. Without
# them the script stops with a message and a non-zero exit, failing this test.
python=/usr/bin/python3
"$python" "$script" --quick --host "$host_tool" --bundle "$bundle" --out "$out"

mapfile -t names < <("$python" "$script" --list)
if [ "${#names[@]}" -eq 0 ]; then
    echo "FAIL: the script names no pictures" >&2
    exit 1
fi

status=0
for name in "${names[@]}"; do
    if [ ! -s "$out/$name" ]; then
        echo "FAIL: $name was not written" >&2
        status=1
    elif [ "$(head -c 8 "$out/$name" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
        echo "FAIL: $name is not a PNG file" >&2
        status=1
    else
        echo "ok: $name ($(stat -c %s "$out/$name") bytes)"
    fi
done
exit "$status"
