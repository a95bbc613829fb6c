#!/bin/sh
# Installs Brannoway Torvex for the current user: the VST 3 bundle into ~/.vst3, the LV2 bundle
# into ~/.lv2 (each with the user guide inside), the factory presets into a Factory folder inside
# the one folder Linux VST 3 hosts read for a user's presets of the plug-in (hosts list its
# subfolders too; the editor lists that folder's own files alone as "Your presets") and
# torvex-host into ~/.local/bin. Run it from the unpacked folder (the source build runs it from a
# folder laid out the same way); uninstall.sh removes what it installs. Nothing needs root.
#
# The presets folder also holds the presets the user saves, and a factory preset there may have
# been changed by hand, so presets and torvex-host are installed file by file: a record
# (Torvex.installed, sha256sum's format) lists each file this script put there with its checksum.
# A file is replaced only when it is absent, already the new file, or still exactly what the record
# says was installed; anything else is kept and named. A factory file an earlier version installed
# and this one no longer has goes, again only when unchanged: so do the factory presets earlier
# versions put beside the user's own. An install without a record (made by an earlier install.sh)
# loses those only where they are still this version's factory files.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
presets_dir="$HOME/.vst3/presets/Brannoway/Brannoway Torvex"
factory_dir="$presets_dir/Factory"
bin_dir="$HOME/.local/bin"
record_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Brannoway"
record="$record_dir/Torvex.installed"
new_record="$record.new"

checksum() {
    sha256sum <"$1" | cut -d ' ' -f 1
}

# What the record says was installed at a path, or nothing (the path through the environment: awk
# reads escapes in a -v value).
recorded() {
    [ -f "$record" ] || return 0
    wanted="$1" awk 'substr($0, 67) == ENVIRON["wanted"] { print substr($0, 1, 64) }' "$record"
}

# The bundles are the product's own folders: copied beside the destination and swapped in, so a
# host never sees a half-copied bundle and no file of an earlier version stays inside.
install_bundle() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2.installing"
    cp -R "$1" "$2.installing"
    rm -rf "$2"
    mv "$2.installing" "$2"
    echo "Installed: $2"
}

# install_file SOURCE DESTINATION MODE
install_file() {
    new="$(checksum "$1")"
    if [ -L "$2" ]; then
        echo "Kept: $2 (a symbolic link, not installed by Torvex)"
        return 0
    fi
    if [ -e "$2" ]; then
        current=""
        [ -f "$2" ] && [ -r "$2" ] && current="$(checksum "$2")"
        if [ "$current" = "$new" ]; then
            chmod "$3" "$2"
            printf '%s  %s\n' "$new" "$2" >>"$new_record"
            return 0
        fi
        if [ -z "$current" ] || [ "$current" != "$(recorded "$2")" ]; then
            echo "Kept: $2 (changed since it was installed, or not installed by Torvex)"
            return 0
        fi
    fi
    mkdir -p "$(dirname "$2")"
    cp "$1" "$2.installing"
    chmod "$3" "$2.installing"
    mv -f "$2.installing" "$2"
    printf '%s  %s\n' "$new" "$2" >>"$new_record"
}

mkdir -p "$record_dir"
: >"$new_record"
install_bundle "$here/Brannoway Torvex.vst3" "$vst3_dir/Brannoway Torvex.vst3"
install_bundle "$here/Brannoway Torvex.lv2" "$lv2_dir/Brannoway Torvex.lv2"
for preset in "$here"/presets/*.vstpreset; do
    install_file "$preset" "$factory_dir/$(basename "$preset")" 0644
done
echo "Installed: $factory_dir (factory presets)"
install_file "$here/torvex-host" "$bin_dir/torvex-host" 0755
echo "Installed: $bin_dir/torvex-host"

# What the earlier install had and this one has not: removed when unchanged, kept otherwise.
if [ -f "$record" ]; then
    while IFS= read -r line; do
        path="$(printf '%s\n' "$line" | cut -c 67-)"
        if ! cut -c 67- "$new_record" | grep -qxF -- "$path" && [ -f "$path" ] &&
            [ "$(checksum "$path")" = "$(printf '%s\n' "$line" | cut -c 1-64)" ]; then
            rm -f "$path"
            echo "Removed: $path (no longer part of Torvex)"
        fi
    done <"$record"
else
    for preset in "$here"/presets/*.vstpreset; do
        path="$presets_dir/$(basename "$preset")"
        if [ ! -L "$path" ] && [ -f "$path" ] && [ -r "$path" ] && [ "$(checksum "$path")" = "$(checksum "$preset")" ]; then
            rm -f "$path"
            echo "Removed: $path (now in $factory_dir)"
        fi
    done
fi
mv -f "$new_record" "$record"
echo "Rescan plug-ins in your host and insert \"Brannoway Torvex\"."
echo "User guide: $vst3_dir/Brannoway Torvex.vst3/Contents/Resources/Guide/guide.html"
case ":$PATH:" in
*":$bin_dir:"*) ;;
*) echo "torvex-host is in $bin_dir, which is not on your PATH." ;;
esac
