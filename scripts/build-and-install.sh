#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the host tool, installs the bundle into the
# per-user VST 3 folder and prints what a host sees of it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure
cmake --build "$build_dir" -j"$jobs" --target Torvex_VST3 torvex-host

install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
# Copy beside the destination first and swap it in, so a host never sees a half-copied bundle.
staging="$(mktemp -d "$install_dir/.torvex-install.XXXXXX")"
cp -a "$built_bundle" "$staging/"
rm -rf "$install_dir/$bundle_name"
mv "$staging/$bundle_name" "$install_dir/$bundle_name"
rmdir "$staging"
installed_bundle="$install_dir/$bundle_name"
echo "Installed: $installed_bundle"
echo

"$host_tool" info "$installed_bundle"

# A short demo: the project's own drum-and-bass-like test signal through each character.
demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"
"$host_tool" demo "$demo_dir/dnb-dry.wav" --seconds 8 >/dev/null
echo
echo "Demo renders (8 s, stereo 48 kHz, Amount 70 %, Dry/Wet 100 %):"
for character in Warm Punch Air Dense; do
    amount_id=amount
    [ "$character" = Warm ] || amount_id="amount$character"
    out="$demo_dir/dnb-$(echo "$character" | tr '[:upper:]' '[:lower:]').wav"
    echo "  $character: $out"
    "$host_tool" render "$installed_bundle" "$demo_dir/dnb-dry.wav" "$out" \
        --set mode="$character" --set "$amount_id"=70 --set mix=100 | sed 's/^/    /' 
done
echo "  dry:   $demo_dir/dnb-dry.wav"
