#!/bin/sh
# Installs Brannoway Torvex for the current user: the VST 3 bundle into ~/.vst3, the LV2 bundle
# into ~/.lv2 and the factory presets where VST 3 hosts look for a vendor's presets. Run it from
# the unpacked folder; uninstall.sh removes what it installs. Nothing needs root.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
presets_dir="$HOME/.vst3/presets/Brannoway/Brannoway Torvex"

# Copies beside the destination first and swaps it in, so a host never sees a half-copied bundle.
install_folder() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2.installing"
    cp -R "$1" "$2.installing"
    rm -rf "$2"
    mv "$2.installing" "$2"
    echo "Installed: $2"
}

install_folder "$here/Brannoway Torvex.vst3" "$vst3_dir/Brannoway Torvex.vst3"
install_folder "$here/Brannoway Torvex.lv2" "$lv2_dir/Brannoway Torvex.lv2"
# The presets folder is also where hosts save the user's own presets, so only the factory files are
# replaced.
mkdir -p "$presets_dir"
for preset in "$here"/presets/*.vstpreset; do
    cp "$preset" "$presets_dir/"
done
echo "Installed: $presets_dir (factory presets)"
echo "Rescan plug-ins in your host and insert \"Brannoway Torvex\"."
