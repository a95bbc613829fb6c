#!/usr/bin/env bash
# Compares what two builds of Torvex produce, byte for byte: renders of every character at every
# oversampling factor (and odd blocks, Bypass, Dry/Wet, Output), saved states, the factory presets
# (.vstpreset and the LV2 bundle's Turtle), moduleinfo.json and the user guide's pictures. (An
# editor screenshot is left out: its meters show whatever audio ran until the picture was taken.) Each build renders through its own torvex-host and its own bundle. Used to show that a
# change that should not touch behaviour (a clean-up, a move) leaves every output as it was.
#
# usage: compare-builds.sh BASE_BUILD_DIR NEW_BUILD_DIR [WORK_DIR]
# Both build folders must have built Torvex_VST3, Torvex_Presets, Torvex_moduleinfo and torvex-host.
# Exit code 0 when everything is identical, 1 when anything differs (each difference is listed).
set -euo pipefail

if [ "$#" -lt 2 ]; then
    echo "usage: compare-builds.sh BASE_BUILD_DIR NEW_BUILD_DIR [WORK_DIR]" >&2
    exit 2
fi
base_build="$(cd "$1" && pwd)"
new_build="$(cd "$2" && pwd)"
work="${3:-$(mktemp -d)}"
mkdir -p "$work"
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bundle_path="source/Torvex_artefacts/Release/VST3/Brannoway Torvex.vst3"
lv2_path="source/Torvex_artefacts/Release/LV2/Brannoway Torvex.lv2"

for build in "$base_build" "$new_build"; do
    for needed in "$build/tools/torvex-host" "$build/$bundle_path" "$build/presets/VST3"; do
        [ -e "$needed" ] || { echo "compare-builds: $needed is missing; build the targets named in the usage" >&2; exit 2; }
    done
done

differences=0
compared=0
same() {
    compared=$((compared + 1))
    if ! cmp -s "$1" "$2"; then
        echo "DIFFERENT: $3"
        differences=$((differences + 1))
    fi
}

# The settings each render and state uses: every character at every factor, then the other controls.
cases=()
for character in Warm Punch Air Dense; do
    for factor in Off 4x 8x 16x; do
        cases+=("mode=$character oversampling=$factor")
    done
done
cases+=("mode=Dense amountDense=100 mix=35 output=-6"
    "mode=Punch amountPunch=0 output=6"
    "mode=Air amountAir=90 bypass=On"
    "mode=Warm amount=100 oversampling=16x mix=0")

run_build() {
    local label="$1" build="$2"
    local host="$build/tools/torvex-host" bundle="$build/$bundle_path" out="$work/$label"
    rm -rf "$out"
    mkdir -p "$out/render" "$out/state"
    "$host" demo "$out/demo.wav" --seconds 3 >/dev/null
    local index=0 settings
    for settings in "${cases[@]}"; do
        local args=()
        for setting in $settings; do args+=(--set "$setting"); done
        "$host" render "$bundle" "$work/input.wav" "$out/render/$index.wav" "${args[@]}" >/dev/null
        "$host" state save "$bundle" "$out/state/$index.bin" "${args[@]}" >/dev/null
        index=$((index + 1))
    done
    "$host" render "$bundle" "$work/input.wav" "$out/render/odd-blocks.wav" --block 37 --set oversampling=8x >/dev/null
    "$host" render "$bundle" "$work/input.wav" "$out/render/i24.wav" --format i24 --set mode=Punch >/dev/null
    /usr/bin/python3 "$repo_root/tools/guide/make_pictures.py" --host "$host" --bundle "$bundle" --quick \
        --out "$out/guide" >/dev/null
}

# One input for both, written by the base build's host; each build's own demo is compared too.
"$base_build/tools/torvex-host" demo "$work/input.wav" --seconds 3 >/dev/null
run_build base "$base_build"
run_build new "$new_build"

same "$work/base/demo.wav" "$work/new/demo.wav" "torvex-host demo"
for file in "$work/base/render/"* "$work/base/state/"* "$work/base/guide/"*; do
    relative="${file#"$work/base/"}"
    same "$file" "$work/new/$relative" "$relative"
done
for file in "$base_build/presets/VST3/"*; do
    same "$file" "$new_build/presets/VST3/$(basename "$file")" "preset $(basename "$file")"
done
if [ -d "$base_build/$lv2_path" ]; then
    for file in "$base_build/$lv2_path/"*.ttl; do
        same "$file" "$new_build/$lv2_path/$(basename "$file")" "LV2 $(basename "$file")"
    done
fi
same "$base_build/$bundle_path/Contents/Resources/moduleinfo.json" \
    "$new_build/$bundle_path/Contents/Resources/moduleinfo.json" "moduleinfo.json"

echo "compare-builds: $compared outputs compared, $differences different (outputs in $work)"
[ "$differences" -eq 0 ]
