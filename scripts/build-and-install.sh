#!/usr/bin/env bash
# Installs what is missing, builds the plug-in modules, the factory presets, the user guide and the
# host tool, installs them for the current user as the .tar.gz's install.sh does (through that same
# script: the bundles into ~/.vst3 and ~/.lv2, the factory presets file by file into the Factory
# folder of the user's VST 3 presets of the plug-in, torvex-host into ~/.local/bin; presets the
# user saved or changed are never touched), and prints what a host sees of it.
# build/release/install/uninstall.sh removes it again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_preset release
build_preset release --target "${user_targets[@]}"

install_tree="$build_dir/install"
user_install_tree "$install_tree" "$built_bundle" "$built_lv2_bundle" "$host_tool" "$built_vst3_presets"
sh "$install_tree/install.sh"
echo

installed_bundle="$HOME/.vst3/$bundle_name"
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
