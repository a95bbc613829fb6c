#!/usr/bin/env bash
# Writes the projects corpus into tests/projects/1.0.0 with a Release build of the 1.0.0 tree:
# write-corpus.sh OLD_SOURCE_DIR OLD_BUILD_DIR. Each state is what that version saved for a project
# (torvex-host state save, and the A/B states through its processor, WriteComparisonStates.cpp);
# expected.tsv holds, for each, the input it is rendered with, every parameter as that version's
# torvex-host showed it and the SHA-256 of that version's 32-bit float render. check-corpus.sh checks
# a later build against them. Run once per release whose projects must keep opening the same.
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build_dir="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/1.0.0"
host="$build_dir/tools/torvex-host"
bundle="$build_dir/source/Torvex_artefacts/Release/VST3/Brannoway Torvex.vst3"
presets="$build_dir/presets/VST3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"

# The inputs: a quarter of a second of the demo signal, stereo and its left channel alone (a mono
# instance).
"$host" demo "$out/input-stereo.wav" --seconds 0.25 --format i16 >/dev/null
/usr/bin/python3 - "$out/input-stereo.wav" "$out/input-mono.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1]) as stereo:
    frames = stereo.readframes(stereo.getnframes())
    rate = stereo.getframerate()
left = b"".join(frames[i:i + 2] for i in range(0, len(frames), 4))
with wave.open(sys.argv[2], "wb") as mono:
    mono.setnchannels(1)
    mono.setsampwidth(2)
    mono.setframerate(rate)
    mono.writeframes(left)
PY

# The old processor's A/B states, compiled as that build compiled its processor tests.
flags="$build_dir/tests/processor/CMakeFiles/torvex_processor_tests.dir/flags.make"
eval "defines=($(sed -n 's/^CXX_DEFINES = //p' "$flags"))"
eval "includes=($(sed -n 's/^CXX_INCLUDES = //p' "$flags"))"
c++ -std=c++17 -O2 "${defines[@]}" "${includes[@]}" -I"$source_dir/source" -c "$here/WriteComparisonStates.cpp" \
    -o "$work/write.o"
c++ "$work/write.o" -o "$work/write-comparison-states" "$build_dir/source/Torvex_artefacts/Release/libBrannoway Torvex_SharedCode.a" \
    "$build_dir/source/libtorvex_dsp.a" "$build_dir/libtorvex_juce.a" -lpng16 -ljpeg -lfreetype -lz -lrt -ldl -lpthread \
    "$build_dir/source/libtorvex_dsp.a"
"$work/write-comparison-states" "$out"

# NAME INPUT SETTINGS...: a project state saved by the old torvex-host.
save() {
    local name="$1" input="$2"
    shift 2
    "$host" state save "$bundle" "$out/$name.vstpreset" "$@" >/dev/null
    echo "$name $input" >>"$work/list"
}
: >"$work/list"
for preset in "$presets"/*.vstpreset; do
    name="$(basename "$preset" .vstpreset)"
    save "factory-$(echo "$name" | tr ' [:upper:]' '-[:lower:]')" stereo --preset "$preset"
done
for factor in Off 4x 8x 16x; do
    save "oversampling-$(echo "$factor" | tr '[:upper:]' '[:lower:]')" stereo \
        --set mode=Dense --set amountDense=70 --set mix=80 --set oversampling="$factor"
done
save mono-punch mono --set mode=Punch --set amountPunch=80 --set output=-1.5
echo "ab-a-active stereo" >>"$work/list"
echo "ab-b-active stereo" >>"$work/list"

# The kernels the renders ran on, as the product chose them on this CPU (an older tree has no
# printer of its own: the current tree's is built for it).
kernels="${TORVEX_CORPUS_KERNELS:?set TORVEX_CORPUS_KERNELS to what torvex-print-kernels prints here}"
printf 'state\tinput\tparameters\trender_sha256 (%s kernels)\n' "$kernels" >"$out/expected.tsv"
while read -r name input; do
    parameters="$("$host" state load "$bundle" "$out/$name.vstpreset" --json |
        /usr/bin/python3 -c 'import json, sys; print(";".join(p["name"] + "=" + p["current"] for p in json.load(sys.stdin)["parameters"]))')"
    "$host" render "$bundle" "$out/input-$input.wav" "$work/out.wav" --preset "$out/$name.vstpreset" --format f32 >/dev/null
    printf '%s\t%s\t%s\t%s\n' "$name" "$input" "$parameters" "$(sha256sum <"$work/out.wav" | cut -d ' ' -f 1)" >>"$out/expected.tsv"
done <"$work/list"
echo "corpus: $(($(wc -l <"$out/expected.tsv") - 1)) states written to $out by $("$host" --version)"
