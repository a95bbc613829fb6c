# The preset library after each kind of install, as the user meets it (sourced by
# scripts/run-package-tests.sh after user-paths.sh): the editor's menu through the installed
# torvex-host presets, a VST 3 host's own preset browser through the VST 3 preset locations, and the
# LV2 module's presets through lilv. The build's factory presets are what every package installs;
# the user's own presets are those make_user_files made. Each torvex-host presets output is kept in
# build/package-tests/presets/ (KIND.txt as a user reads it, KIND.json as checked).

preset_views="$repo_root/scripts/packages/preset-views.py"

# user_presets HOME FOLDER: the user's own preset files in FOLDER (below HOME), one a line.
user_presets() {
    cut -c 67- "$1.before" | awk -v folder="./$2/" 'index($0, folder) == 1 && /\.vstpreset$/' | sed "s#^\./#$1/#"
}

# presets_menu_is KIND HOME FOLDER SHOWN -- COMMAND...: COMMAND (the installed torvex-host presets
# BUNDLE, as that platform runs it) lists every factory preset once under its character and, under
# "Your presets", exactly the user's presets in HOME/FOLDER itself (not its subfolders), which it
# names SHOWN; an installed factory file there is named once as such.
presets_menu_is() {
    local kind="$1" home="$2" folder="$3" shown="$4" file
    shift 5
    local yours=()
    while IFS= read -r file; do
        [ "$(dirname "$file")" != "$home/$folder" ] || yours+=(--yours "$(basename "$file" .vstpreset)")
    done < <(user_presets "$home" "$folder")
    mkdir -p "$work/presets"
    "$@" | tr -d '\r' >"$work/presets/$kind.txt"
    "$@" --json | tr -d '\r' >"$work/presets/$kind.json"
    python3 "$preset_views" menu "$work/presets/$kind.json" "$built_vst3_presets" --folder "$shown" "$home/$folder" \
        "${yours[@]}"
}

# host_browser_is KIND BUNDLE [preset-views.py host OPTIONS]: what a VST 3 host lists for the
# installed BUNDLE, kept as host-KIND.txt.
host_browser_is() {
    echo "  a VST 3 host's preset browser:"
    python3 "$preset_views" host "$2/Contents/Resources/moduleinfo.json" "$built_vst3_presets" "${@:3}" |
        tee "$work/presets/host-$1.txt"
}

# linux_locations ROOT HOME: browser_args set to the Linux preset locations (the system's below
# ROOT) and the user's presets in them.
linux_locations() {
    local file user_folder=".vst3/presets/$vst3_presets_subdir"
    browser_args=(--location "~/$user_folder=$2/$user_folder")
    for file in /usr/share/vst3/presets /usr/local/share/vst3/presets; do
        browser_args+=(--location "$file/$vst3_presets_subdir=$1$file/$vst3_presets_subdir")
    done
    while IFS= read -r file; do
        browser_args+=(--user-file "$file")
    done < <(user_presets "$2" "$user_folder")
}

# per_user_changed HOME: browser_args gains a --changed for each factory preset whose file in the
# per-user Factory folder the user changed (a host lists that file as the user's).
per_user_changed() {
    local file
    while IFS= read -r file; do
        browser_args+=(--changed "$(basename "$file" .vstpreset)")
    done < <(user_presets "$1" ".vst3/presets/$vst3_presets_subdir/Factory")
}

# per_user_preset_views KIND HOME: the library after install.sh (the .tar.gz's, or the source
# build's), through the torvex-host it installed.
per_user_preset_views() {
    local folder=".vst3/presets/$vst3_presets_subdir"
    presets_menu_is "$1" "$2" "$folder" "$2/$folder" -- \
        env HOME="$2" "$2/.local/bin/torvex-host" presets "$2/.vst3/$bundle_name"
    linux_locations "" "$2"
    per_user_changed "$2"
    host_browser_is "$1" "$2/.vst3/$bundle_name" "${browser_args[@]}"
    lv2_presets_are "$1" "$2/.lv2"
}

# deb_preset_views ROOT TARBALL: the .deb installed over the per-user install the root's user made
# from the unpacked .tar.gz in /tmp/TARBALL. The editor lists each factory preset once; a host
# lists it twice, from ~/.vst3/presets (its Factory folder) and from /usr/share/vst3/presets, until
# the .tar.gz's uninstall.sh removes the files it installed; from then on once. The user's preset
# named like a factory preset is listed beside it both times.
deb_preset_views() {
    local root="$1" home="$1/home/user" bundle="/usr/lib/vst3/$bundle_name"
    local folder=".vst3/presets/$vst3_presets_subdir"
    echo "the .deb installed over the .tar.gz's per-user install:"
    presets_menu_is deb-over-tar.gz "$home" "$folder" "/home/user/$folder" -- \
        in_root env HOME=/home/user torvex-host presets "$bundle"
    linux_locations "$root" "$home"
    host_browser_is deb-over-tar.gz "$root$bundle" "${browser_args[@]}" --copies 2
    in_root env HOME=/home/user sh "/tmp/$2/uninstall.sh" >"$work/root-tarball-uninstall.log"
    # What uninstall.sh leaves by design: ~/.local/bin (a login puts it on the PATH only while it
    # exists) and the folders above it; empty, or rmdir fails.
    rmdir "$home/.local/bin" "$home/.local/share" "$home/.local"
    [ ! -e "$home/$folder/Factory" ] || fail "uninstall.sh left the emptied $folder/Factory"
    rm -rf "$root/tmp/$2"
    echo "the .deb after the .tar.gz's uninstall.sh:"
    presets_menu_is deb "$home" "$folder" "/home/user/$folder" -- in_root env HOME=/home/user torvex-host presets "$bundle"
    linux_locations "$root" "$home"
    host_browser_is deb "$root$bundle" "${browser_args[@]}"
    lv2_presets_are deb "$root/usr/lib/lv2"
    user_files_unchanged "$home"
}

# windows_preset_views KIND HOST BUNDLE WHERE: the library through the Windows torvex-host HOST
# against the installed BUNDLE (its Windows path; WHERE, the same in the prefix).
windows_preset_views() {
    local folder="Documents/VST3 Presets/$vst3_presets_subdir"
    presets_menu_is "$1" "$(windows_profile)" "$folder" "C:\\users\\$(whoami)\\${folder//\//\\}" -- \
        wine "$2" presets "$3"
    wineserver --wait
    windows_locations
    host_browser_is "$1" "$4" "${browser_args[@]}"
}

# windows_locations: browser_args set to the Windows preset locations of the prefix's user and the
# user's presets in them (the profile's, and the one in the shared folder).
windows_locations() {
    local file profile subdir="${vst3_presets_subdir//\//\\}"
    profile="$(windows_profile)"
    browser_args=(--location "Documents\\VST3 Presets\\$subdir=$profile/Documents/VST3 Presets/$vst3_presets_subdir"
        --location "%APPDATA%\\VST3 Presets\\$subdir=$profile/AppData/Roaming/VST3 Presets/$vst3_presets_subdir"
        --location "%PROGRAMDATA%\\VST3 Presets\\$subdir=$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir"
        --user-file "$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir/Studio Chain.vstpreset")
    while IFS= read -r file; do
        browser_args+=(--user-file "$file")
    done < <(user_presets "$profile" "Documents/VST3 Presets/$vst3_presets_subdir")
}

# lv2_presets_are KIND LV2_PATH: lilv lists the factory presets of the LV2 bundle it finds there
# once each, with Default, as it always has.
lv2_presets_are() {
    local preset
    # lv2info read to its end (no early exit), or pipefail sees it stopped by SIGPIPE.
    LV2_PATH="$2" lv2info urn:brannoway:torvex |
        awk '/^\tPresets:/ { listing = 1; next } /^$/ { listing = 0 } listing { sub(/^[\t ]+/, ""); print }' |
        sort >"$work/presets/lv2-$1.txt"
    for preset in Default "$built_vst3_presets"/*.vstpreset; do
        basename "$preset" .vstpreset
    done | sort | diff -u - "$work/presets/lv2-$1.txt" || fail "lilv does not list the factory presets once each"
    echo "  lilv: the LV2 module's $(($(wc -l <"$work/presets/lv2-$1.txt") - 1)) factory presets and Default, once each"
}
