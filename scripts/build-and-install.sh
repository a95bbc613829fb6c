#!/usr/bin/env bash
# Installs what is missing, builds the plug-in modules, the factory presets and the host tool,
# installs the VST 3 bundle into the per-user VST 3 folder, the LV2 bundle (with its presets) into
# the per-user LV2 folder and the .vstpreset files where VST 3 hosts look for the vendor's presets,
# and prints what a host sees of it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_preset release
build_preset release --target "${user_targets[@]}"

# Copies a folder beside its destination first and swaps it in, so a host never sees it half-copied.
install_folder() {
    local source="$1" destination="$2"
    local parent staging
    parent="$(dirname "$destination")"
    mkdir -p "$parent"
    staging="$(mktemp -d "$parent/.torvex-install.XXXXXX")"
    cp -a "$source" "$staging/content"
    rm -rf "$destination"
    mv "$staging/content" "$destination"
    rmdir "$staging"
    echo "Installed: $destination"
}

installed_bundle="$HOME/.vst3/$bundle_name"
install_folder "$built_bundle" "$installed_bundle"
install_folder "$built_lv2_bundle" "$HOME/.lv2/$lv2_bundle_name"
# Where Linux VST 3 hosts look for a vendor's presets: <vendor>/<plug-in name> under ~/.vst3/presets.
install_folder "$built_vst3_presets" "$HOME/.vst3/presets/$vst3_presets_subdir"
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
