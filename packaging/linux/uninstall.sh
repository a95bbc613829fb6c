#!/bin/sh
# Removes what install.sh installed for the current user: the two bundles, and each factory preset
# and torvex-host as long as it is still the file install.sh put there (its record,
# Torvex.installed, says which and with what checksum). Presets you saved yourself, factory presets
# you changed and the editor's settings file (~/.config/Brannoway/Torvex.settings) stay, unless you
# pass --settings for the latter. An install without a record (made by an earlier install.sh) is
# removed by the factory files of the unpacked folder this script is run from (in the Factory
# folder, and beside your presets where earlier versions put them), again only where they are
# unchanged.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
presets_dir="$HOME/.vst3/presets/Brannoway/Brannoway Torvex"
record_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Brannoway"
record="$record_dir/Torvex.installed"
settings_dir="${XDG_CONFIG_HOME:-$HOME/.config}/Brannoway"

case "${1:-}" in
"" | --settings) ;;
*)
    echo "usage: uninstall.sh [--settings]" >&2
    exit 2
    ;;
esac

checksum() {
    sha256sum <"$1" | cut -d ' ' -f 1
}

remove_folder() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        rm -rf "$1"
        echo "Removed: $1"
    fi
}

# remove_if_unchanged PATH CHECKSUM
remove_if_unchanged() {
    if [ -L "$1" ] || [ ! -e "$1" ]; then
        return 0
    fi
    if [ -f "$1" ] && [ -r "$1" ] && [ "$(checksum "$1")" = "$2" ]; then
        rm -f "$1"
        echo "Removed: $1"
    else
        echo "Kept: $1 (changed since it was installed)"
    fi
}

remove_folder "$HOME/.vst3/Brannoway Torvex.vst3"
remove_folder "$HOME/.lv2/Brannoway Torvex.lv2"
if [ -f "$record" ]; then
    while IFS= read -r line; do
        remove_if_unchanged "$(printf '%s\n' "$line" | cut -c 67-)" "$(printf '%s\n' "$line" | cut -c 1-64)"
    done <"$record"
    rm -f "$record"
else
    for preset in "$here"/presets/*.vstpreset; do
        remove_if_unchanged "$presets_dir/Factory/$(basename "$preset")" "$(checksum "$preset")"
        remove_if_unchanged "$presets_dir/$(basename "$preset")" "$(checksum "$preset")"
    done
fi
if [ "${1:-}" = --settings ]; then
    if [ -f "$settings_dir/Torvex.settings" ]; then
        rm -f "$settings_dir/Torvex.settings"
        echo "Removed: $settings_dir/Torvex.settings"
    fi
fi
# The folders install.sh made go too when nothing else is left in them (~/.local/bin stays: a login
# puts it on the PATH only while it exists).
for folder in "$presets_dir/Factory" "$presets_dir" "$HOME/.vst3/presets/Brannoway" "$HOME/.vst3/presets" "$HOME/.vst3" "$HOME/.lv2" \
    "$record_dir" "$settings_dir"; do
    rmdir "$folder" 2>/dev/null || true
done
