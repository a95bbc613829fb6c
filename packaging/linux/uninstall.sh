#!/bin/sh
# Removes what install.sh installed for the current user. Presets you saved yourself and the
# editor's size setting (~/.config/Brannoway/Torvex.settings) stay, unless you pass --settings for
# the latter. Run it from the unpacked folder: it names the factory presets.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
presets_dir="$HOME/.vst3/presets/Brannoway/Brannoway Torvex"
remove() {
    if [ -e "$1" ]; then
        rm -rf "$1"
        echo "Removed: $1"
    fi
}

remove "$HOME/.vst3/Brannoway Torvex.vst3"
remove "$HOME/.lv2/Brannoway Torvex.lv2"
for preset in "$here"/presets/*.vstpreset; do
    remove "$presets_dir/$(basename "$preset")"
done
# The folders go too when nothing else is left in them.
for folder in "$presets_dir" "$HOME/.vst3/presets/Brannoway" "$HOME/.vst3/presets" "$HOME/.vst3" "$HOME/.lv2"; do
    rmdir "$folder" 2>/dev/null || true
done
if [ "${1:-}" = --settings ]; then
    remove "${XDG_CONFIG_HOME:-$HOME/.config}/Brannoway/Torvex.settings"
    rmdir "${XDG_CONFIG_HOME:-$HOME/.config}/Brannoway" 2>/dev/null || true
fi
