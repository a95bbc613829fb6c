#!/usr/bin/env bash
# Opens every project state of a corpus (write-corpus.sh) in the built bundle through torvex-host,
# as a DAW restores a project: each must load to the parameter values the old version showed and
# render its input bit for bit as the old version did:
#   check-corpus.sh values|renders HOST BUNDLE CORPUS_DIR PRINT_KERNELS
# Renders match only on the kernels they were recorded with (expected.tsv's header names them):
# on any other, "renders" exits with 77, a skip.
set -euo pipefail
check="$1" host="$2" bundle="$3" corpus="$4"
recorded="$(head -n 1 "$corpus/expected.tsv" | sed -n 's/.*(\(.*\) kernels)$/\1/p')"
running="$("$5")"
if [ "$check" = renders ] && [ "$running" != "$recorded" ]; then
    echo "the renders were recorded on $recorded kernels; this CPU runs $running"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
checked=0

while IFS=$'\t' read -r name input parameters render; do
    [ "$name" = state ] && continue
    [ "$check" = values ] || [ "$check" = renders ] || { echo "unknown check $check"; exit 2; }
    checked=$((checked + 1))
    loaded="$("$host" state load "$bundle" "$corpus/$name.vstpreset" --json |
        /usr/bin/python3 -c 'import json, sys; print(";".join(p["name"] + "=" + p["current"] for p in json.load(sys.stdin)["parameters"]))')"
    if [ "$loaded" != "$parameters" ]; then
        echo "$name: loads as $loaded, the old version showed $parameters"
        failures=$((failures + 1))
        continue
    fi
    if [ "$check" = values ]; then
        echo "$name: same values"
        continue
    fi
    "$host" render "$bundle" "$corpus/input-$input.wav" "$work/out.wav" --preset "$corpus/$name.vstpreset" \
        --format f32 >/dev/null
    if [ "$(sha256sum <"$work/out.wav" | cut -d ' ' -f 1)" != "$render" ]; then
        echo "$name: renders $input otherwise than the old version did"
        failures=$((failures + 1))
        continue
    fi
    echo "$name ($input): same values, same render"
done <"$corpus/expected.tsv"

echo "$checked states of $(basename "$corpus") checked for $check, $failures differ"
[ "$checked" -gt 0 ] && [ "$failures" -eq 0 ]
