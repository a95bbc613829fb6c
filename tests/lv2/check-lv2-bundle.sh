#!/usr/bin/env bash
# Checks the built LV2 bundle with Debian's LV2 tools: every Turtle file against the LV2
# specifications (lv2_validate), and the plug-in as lilv, the library most LV2 hosts use, reads it
# (lv2info): URI, name, ports, the constant latency port, the enabled port and every factory preset.
#
# usage: check-lv2-bundle.sh BUNDLE URI VST3_PRESET_DIR
# (the factory presets' names are those of the .vstpreset files the same build step wrote)
set -euo pipefail

bundle="$1"
uri="$2"
mapfile -t presets < <(cd "$3" && ls -- *.vstpreset | sed 's/\.vstpreset$//')
[ "${#presets[@]}" -gt 0 ] || { echo "FAIL: no .vstpreset files in $3"; exit 1; }

for tool in lv2_validate sord_validate lv2info; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is missing (packages lv2-dev, sordi and lilv-utils; scripts/install-deps.sh installs them)"
        exit 1
    fi
done

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# lv2_validate passes its file names on unquoted, so it runs inside the bundle, whose own file
# names have no spaces.
cd "$bundle"
mapfile -t turtle < <(ls -- *.ttl)
[ "${#turtle[@]}" -ge 4 ] || fail "expected manifest, dsp, ui and preset Turtle files, found: ${turtle[*]}"
for file in "${turtle[@]}"; do
    [[ "$file" != *" "* ]] || fail "Turtle file name with a space: $file"
done

# JUCE 7.0.5's Turtle writer makes eight findings in every JUCE plug-in, none of which a host acts
# on: doap:maintainer and doap:release on a plug-in it does not declare a doap:Project, the UI's
# ui:noUserResize listed as extension data and opts:interface as a feature, and lv2:portProperty
# on its choice and switch parameters, which are not ports. Exactly those are accepted; anything
# else lv2_validate reports fails the check.
validation="$(lv2_validate "${turtle[@]}" 2>&1)" || true
unexpected="$(python3 - "$uri" <<<"$validation" <<'PY'
import re, sys
uri = sys.argv[1]
known = {
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", uri, "http://usefulinc.com/ns/doap#maintainer"),
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", uri, "http://usefulinc.com/ns/doap#release"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", uri + ":UI", "http://lv2plug.in/ns/lv2core#extensionData"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>", uri + ":UI", "http://lv2plug.in/ns/lv2core#optionalFeature"),
}
parameters_with_port_properties = {"mode", "bypass", "oversampling"}
found = re.findall(r"^(error|warning): (.*)\n\s*\n?\s*(\S+)\n\s*(\S+)", sys.stdin.read(), re.M)
for kind, message, subject, predicate in found:
    if (message.strip(), subject, predicate) in known:
        continue
    if (message.strip() == "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>"
            and predicate == "http://lv2plug.in/ns/lv2core#portProperty"
            and subject.startswith(uri + ":") and subject[len(uri) + 1:] in parameters_with_port_properties):
        continue
    print(f"{kind}: {message} | {subject} | {predicate}")
PY
)"
if [ -n "$unexpected" ]; then
    echo "$unexpected"
    fail "lv2_validate reported the findings above"
fi
grep -q "^Found [0-9]* errors among" <<<"$validation" || fail "lv2_validate did not run: $validation"

info="$(LV2_PATH="$(dirname "$PWD")" lv2info "$uri" 2>&1)" || fail "lv2info could not read $uri: $info"
expect() {
    grep -Fq -- "$1" <<<"$info" || fail "lv2info does not show: $1"
}
expect "Name:              Brannoway Torvex"
# The plug-in found is this bundle's, not an installed copy.
expect "Bundle:            file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$PWD")/"
expect "Has latency:       yes"
expect "Designation: http://lv2plug.in/ns/lv2core#latency"
expect "Designation: http://lv2plug.in/ns/lv2core#enabled"
for preset in "${presets[@]}"; do
    expect "$preset"
done
# JUCE's own entry for the one program, which restores the defaults.
expect "Default"

if [ "$failed" -ne 0 ]; then
    echo "lv2info output:"
    echo "$info"
    exit 1
fi
echo "LV2 bundle valid: ${#turtle[@]} Turtle files, ${#presets[@]} factory presets listed"
