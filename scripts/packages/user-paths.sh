# Upgrades, downgrades and removals as a user meets them (sourced by scripts/run-package-tests.sh,
# which defines work, version, the Windows prefix and in_root). Each path starts from a home (or a
# Windows profile) that already holds what a user of the earlier version has, and checks after
# every step that all of it is still there unchanged, which version a host finds and that no file
# of the other version is left.
#
# The other version is made here from the packages just built: every moduleinfo.json (what VST 3
# hosts read to list the plug-in) and the package's own metadata carry it, and one factory preset
# has another name in it, so an upgrade has an old file to remove and a new one to add. Its module
# is the same build: a second build of the whole tree for another version number would cost more
# than the rest of the stage.

corpus="$repo_root/tests/projects/1.0.0"
retired_preset="Air Master Sheen.vstpreset"
renamed_preset="Air Master Sheen 2.vstpreset"

# The version after VERSION: its last number one higher.
next_version() {
    echo "$1" | awk -F. -v OFS=. '{ $NF = $NF + 1; print }'
}

# derive_version FOLDER VERSION: an unpacked payload made into the other version.
derive_version() {
    local info preset
    while IFS= read -r -d '' info; do
        sed -i "s/^  \"Version\": \"[^\"]*\",/  \"Version\": \"$2\",/" "$info"
    done < <(find "$1" -name moduleinfo.json -print0)
    while IFS= read -r -d '' preset; do
        mv "$preset" "$(dirname "$preset")/$renamed_preset"
    done < <(find "$1" -name "$retired_preset" -print0)
}

# The version a VST 3 host finds in an installed bundle.
bundle_version() {
    sed -n 's/^  "Version": "\([^"]*\)",\r\{0,1\}$/\1/p' "$1/Contents/Resources/moduleinfo.json"
}

# make_user_files FOLDER PRESETS SETTINGS PROJECTS: a user's own presets (one named like a factory
# preset, its settings the user's), the editor's settings file and a project's state saved by
# 1.0.0; FOLDER.before lists them with their checksums.
make_user_files() {
    local folder="$1"
    mkdir -p "$folder/$2" "$folder/$(dirname "$3")" "$folder/$4"
    cp "$corpus/mono-punch.vstpreset" "$folder/$2/My Vocal Chain.vstpreset"
    cp "$corpus/ab-a-active.vstpreset" "$folder/$2/Warm Vocal.vstpreset"
    cp "$corpus/ab-b-active.vstpreset" "$folder/$4/Torvex on the bus.vstpreset"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="sizePercent" val="150"/>\n</PROPERTIES>\n' \
        >"$folder/$3"
    (cd "$folder" && find . -type f -exec sha256sum {} + | sort -k 2) >"$folder.before"
}

# user_files_unchanged FOLDER [EXCEPT]: every file make_user_files made is there as it was (EXCEPT,
# a path in the list, is expected gone).
user_files_unchanged() {
    local list="$1.before"
    if [ -n "${2:-}" ]; then
        grep -vF "  ./$2" "$1.before" >"$1.expected"
        list="$1.expected"
        [ ! -e "$1/$2" ] || fail "$2 is still there"
    fi
    (cd "$1" && sha256sum --quiet -c "$list") || fail "a user's file changed or went"
}

make_linux_user_home() {
    make_user_files "$1" ".vst3/presets/$vst3_presets_subdir" .config/Brannoway/Torvex.settings Music/Song
}

# factory_presets_are FOLDER PRESET: FOLDER holds PRESET and not the other version's name of it.
factory_presets_are() {
    local other="$retired_preset"
    [ "$2" = "$retired_preset" ] && other="$renamed_preset"
    [ -f "$1/$2" ] || fail "$1 lacks $2"
    [ ! -e "$1/$other" ] || fail "$1 still holds $other"
}

# The .deb in the clean root, with a user's home: an upgrade, a downgrade, a removal and an install
# again, for the caller's purge.
deb_upgrade_paths() {
    local root="$1" old_deb="$2" newer="$3" home="$1/home/user"
    local bundle="$root/usr/lib/vst3/$bundle_name" factory="$root/usr/share/vst3/presets/$vst3_presets_subdir"
    local newer_deb="${package_name}_${newer}_amd64.deb" tree="$work/deb-$newer"
    rm -rf "$tree"
    dpkg-deb -R "$dist_dir/$old_deb" "$tree"
    derive_version "$tree/usr" "$newer"
    sed -i "s/^Version: .*/Version: $newer/" "$tree/DEBIAN/control"
    (cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
    dpkg-deb --build --root-owner-group -Zxz "$tree" "$root/tmp/$newer_deb" >/dev/null

    apt_in_root() {
        in_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" -y -o Dpkg::Use-Pty=0 --no-install-recommends \
            >"$work/apt-$1.log"
        grep -E "^(Setting up|Unpacking|Removing|Purging)" "$work/apt-$1.log"
    }
    # installed_as VERSION PRESET: dpkg, the bundle a host finds and the files on disk all say VERSION.
    installed_as() {
        [ "$(in_root dpkg-query -W -f='${Version}' "$package_name")" = "$1" ] || fail "dpkg does not know $1"
        [ "$(bundle_version "$bundle")" = "$1" ] || fail "the installed bundle is not $1"
        factory_presets_are "$factory" "$2"
        in_root dpkg-query -L "$package_name" | while IFS= read -r path; do
            [ -e "$root$path" ] || echo "missing: $path"
        done | grep . && fail "files of the package are missing"
        (cd "$root" && find "./usr/lib/vst3/$bundle_name" "./usr/lib/lv2/$lv2_bundle_name" "./usr/share/vst3/presets/Brannoway" \
            -type f | sed 's/^\.//' | LC_ALL=C sort) >"$work/deb-on-disk.list"
        in_root dpkg-query -L "$package_name" | LC_ALL=C sort >"$work/deb-listed.list"
        comm -23 "$work/deb-on-disk.list" "$work/deb-listed.list" | grep . && fail "files of another version are left"
        in_root torvex-host state load "/usr/lib/vst3/$bundle_name" "/home/user/Music/Song/Torvex on the bus.vstpreset" \
            >/dev/null || fail "the saved project does not load"
        user_files_unchanged "$home"
        echo "  $1 installed: a host finds $1, no file of another version, the home unchanged, the project loads"
    }

    echo "upgrade to $newer:"
    apt_in_root install "/tmp/$newer_deb"
    installed_as "$newer" "$renamed_preset"
    echo "downgrade to $version:"
    apt_in_root install --allow-downgrades "/tmp/$old_deb"
    installed_as "$version" "$retired_preset"
    echo "remove:"
    apt_in_root remove "$package_name"
    [ ! -e "$bundle" ] && [ ! -e "$factory" ] && [ ! -e "$root/usr/bin/torvex-host" ] || fail "apt remove left the plug-in"
    user_files_unchanged "$home"
    ! in_root dpkg-query -W "$package_name" >/dev/null 2>&1 || fail "dpkg still knows the package (it has no configuration to keep)"
    echo "  removed: nothing of the plug-in left, the home unchanged"
    # Installed once more, for the purge from an installed package that follows.
    apt_in_root install "/tmp/$old_deb"
    installed_as "$version" "$retired_preset"
    rm -f "$root/tmp/$newer_deb"
}

# unpack_tarball VERSION: the x86_64 .tar.gz unpacked (the other version derived from it), its folder.
unpack_tarball() {
    local name="$package_name-$version-linux-x86_64" into="$work/tarball-$1"
    rm -rf "$into"
    mkdir -p "$into"
    tar -C "$into" -xzf "$dist_dir/$name.tar.gz"
    if [ "$1" != "$version" ]; then
        mv "$into/$name" "$into/$package_name-$1-linux-x86_64"
        derive_version "$into/$package_name-$1-linux-x86_64" "$1"
    fi
    echo "$into/$package_name-$1-linux-x86_64"
}

# per_user_installed_as HOME VERSION PRESET: what install.sh installed for that version.
per_user_installed_as() {
    [ "$(bundle_version "$1/.vst3/$bundle_name")" = "$2" ] || fail "the bundle in ~/.vst3 is not $2"
    [ -f "$1/.lv2/$lv2_bundle_name/manifest.ttl" ] || fail "no LV2 bundle in ~/.lv2"
    [ -f "$1/.vst3/$bundle_name/Contents/Resources/Guide/guide.html" ] || fail "no user guide in the bundle"
    [ -x "$1/.local/bin/torvex-host" ] || fail "no torvex-host in ~/.local/bin"
    factory_presets_are "$1/.vst3/presets/$vst3_presets_subdir/Factory" "$3"
    user_files_unchanged "$1"
}

# old_layout HOME: the per-user install in HOME laid out as install.sh did before the factory
# presets had a folder of their own: each beside the user's presets where no file of its name was,
# and recorded there (where one was, neither installed nor recorded).
old_layout() {
    local folder="$1/.vst3/presets/$vst3_presets_subdir" record="$1/.local/share/Brannoway/Torvex.installed"
    local line path top
    while IFS= read -r line; do
        path="${line:66}"
        top="$folder/${path##*/}"
        if [ "$path" != "$folder/Factory/${path##*/}" ]; then
            echo "$line"
        elif [ -e "$top" ]; then
            rm "$path"
        else
            mv "$path" "$top"
            echo "${line:0:66}$top"
        fi
    done <"$record" >"$record.old"
    mv "$record.old" "$record"
    rmdir "$folder/Factory"
}

# The .tar.gz: install.sh twice, the newer version over it, uninstall.sh, uninstall.sh --settings,
# and install.sh over an install without a record.
tarball_paths() {
    local home="$work/home" newer
    newer="$(next_version "$version")"
    rm -rf "$home"
    make_linux_user_home "$home"
    local current next
    current="$(unpack_tarball "$version")"
    next="$(unpack_tarball "$newer")"

    HOME="$home" sh "$current/install.sh" >"$work/install-1.log"
    ! grep "^Kept: " "$work/install-1.log" || fail "install.sh kept files in a home it had not installed to"
    per_user_installed_as "$home" "$version" "$retired_preset"
    "$host_tool" render "$home/.vst3/$bundle_name" "$work/demo.wav" "$work/tarball.wav" \
        --preset "$current/presets/$reference_preset" >/dev/null
    cmp "$work/tarball.wav" "$work/reference.wav" || fail "the per-user bundle renders otherwise than the build's"
    echo "install.sh: $version installed, the user's presets and settings unchanged"
    per_user_preset_views tar.gz "$home"
    # A factory preset the user then changes is theirs from then on: no install replaces it.
    local changed=".vst3/presets/$vst3_presets_subdir/Factory/Punch Bass.vstpreset"
    cp "$corpus/oversampling-16x.vstpreset" "$home/$changed"
    (cd "$home" && sha256sum "./$changed") >>"$home.before"
    HOME="$home" sh "$current/install.sh" >"$work/install-2.log"
    grep -q "^Kept: .*/Punch Bass.vstpreset" "$work/install-2.log" || fail "install.sh did not keep the changed Punch Bass"
    per_user_installed_as "$home" "$version" "$retired_preset"
    echo "install.sh again, after the user changed a factory preset: that preset kept, nothing of the user's touched"
    per_user_preset_views tar.gz-changed-preset "$home"
    HOME="$home" sh "$next/install.sh" >"$work/install-next.log"
    per_user_installed_as "$home" "$newer" "$renamed_preset"
    grep -q "^Removed: .*/$retired_preset (no longer part of Torvex)" "$work/install-next.log" ||
        fail "the newer install.sh did not remove the old version's preset"
    echo "install.sh of $newer over it: $newer found, the old version's preset removed, the user's files unchanged"

    HOME="$home" sh "$next/uninstall.sh" >/dev/null
    user_files_unchanged "$home"
    local left
    left="$(cd "$home" && find . -type f | grep -vxF -f <(cut -c 67- "$home.before") || true)"
    [ -z "$left" ] || fail "uninstall.sh left: $left"
    echo "uninstall.sh: only the user's files are left, the settings file among them"
    HOME="$home" sh "$current/install.sh" >/dev/null
    HOME="$home" sh "$current/uninstall.sh" --settings >/dev/null
    user_files_unchanged "$home" .config/Brannoway/Torvex.settings
    left="$(cd "$home" && find . -type f | grep -vxF -f <(cut -c 67- "$home.before") || true)"
    [ -z "$left" ] || fail "uninstall.sh --settings left: $left"
    echo "install.sh, uninstall.sh --settings: the settings file removed, the user's presets and project unchanged"

    # An install from before the record: the factory presets beside the user's, where none of the
    # user's had the name. The copies still the factory files go; the user's stay (the settings file
    # is gone from here on).
    cp "$home.expected" "$home.before"
    local preset folder="$home/.vst3/presets/$vst3_presets_subdir"
    for preset in "$current/presets/"*.vstpreset; do
        [ -e "$folder/$(basename "$preset")" ] || cp "$preset" "$folder/"
    done
    HOME="$home" sh "$current/install.sh" >"$work/install-no-record.log"
    per_user_installed_as "$home" "$version" "$retired_preset"
    [ "$(grep -c "^Removed: $folder/[^/]*\.vstpreset (now in $folder/Factory)$" "$work/install-no-record.log")" -eq 11 ] ||
        fail "install.sh did not remove the 11 factory files beside the user's presets"
    echo "install.sh over an install without a record: the factory files beside the user's presets removed, the user's unchanged"
    per_user_preset_views tar.gz-no-record "$home"
}

# The source build: an install an earlier version of the tree left with the factory presets beside
# the user's, one of them changed by the user since, then README command 1 twice.
source_build_paths() {
    local home="$work/source-home" older="0.9.0" tree="$work/older-install"
    local folder=".vst3/presets/$vst3_presets_subdir"
    rm -rf "$home"
    make_linux_user_home "$home"
    user_install_tree "$tree" "$built_bundle" "$built_lv2_bundle" "$host_tool" "$built_vst3_presets"
    derive_version "$tree" "$older"
    HOME="$home" sh "$tree/install.sh" >/dev/null
    old_layout "$home"
    [ -f "$home/$folder/$renamed_preset" ] || fail "the older install lacks $renamed_preset"
    cp "$corpus/oversampling-16x.vstpreset" "$home/$folder/Punch Bass.vstpreset"
    (cd "$home" && sha256sum "./$folder/Punch Bass.vstpreset") >>"$home.before"
    # The build is current, so the command only installs; ccache stays the real home's.
    local ccache_dir run
    ccache_dir="$(ccache -k cache_dir)"
    for run in 1 2; do
        HOME="$home" CCACHE_DIR="$ccache_dir" bash "$repo_root/scripts/build-and-install.sh" >"$work/build-and-install-$run.log"
        per_user_installed_as "$home" "$version" "$retired_preset"
        [ -z "$(find "$home/$folder" -maxdepth 1 -type f | grep -vxF -f <(user_presets "$home" "$folder"))" ] ||
            fail "factory files are left beside the user's presets"
        cmp "$home/.local/bin/torvex-host" "$host_tool" || fail "~/.local/bin/torvex-host is not the build's"
        echo "README command 1, run $run after $older: $version found, the factory presets in Factory/, $older's beside the user's removed but the one the user changed, the user's files unchanged"
    done
    per_user_preset_views source-build "$home"
}

# The Windows profile of the prefix's user and what a user of the earlier version keeps there,
# besides a preset of the user's own in the shared factory folder.
windows_profile() {
    echo "$drive_c/users/$(whoami)"
}

make_windows_user_files() {
    make_user_files "$(windows_profile)" "Documents/VST3 Presets/$vst3_presets_subdir" AppData/Roaming/Brannoway/Torvex.settings \
        Documents/Song
    mkdir -p "$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir"
    cp "$corpus/mono-punch.vstpreset" "$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir/Studio Chain.vstpreset"
}

windows_user_files_unchanged() {
    user_files_unchanged "$(windows_profile)"
    cmp "$corpus/mono-punch.vstpreset" "$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir/Studio Chain.vstpreset" ||
        fail "the preset in the shared folder changed or went"
}

# The newer installer over the installed one: the entry is the same one, rewritten.
windows_upgrade() {
    local newer stage
    newer="$(next_version "$version")"
    stage="$work/windows-$newer"
    rm -rf "$stage"
    cp -R "$repo_root/build/package/$package_name-$version-windows-x64" "$stage"
    derive_version "$stage" "$newer"
    make_installer "$stage" "$newer" "$work/$package_name-$newer-windows-x64-setup.exe"
    wine "$work/$package_name-$newer-windows-x64-setup.exe" /S
    wineserver --wait
    [ "$(registry_value DisplayVersion)" = "$newer" ] || fail "the uninstall entry does not say $newer"
    local entries
    entries="$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 | tr -d '\r' | grep -c 'Brannoway')"
    [ "$entries" -eq 1 ] || fail "$entries uninstall entries name Brannoway"
    [ "$(bundle_version "$drive_c/Program Files/Common Files/VST3/$bundle_name")" = "$newer" ] || fail "the bundle is not $newer"
    factory_presets_are "$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir" "$renamed_preset"
    [ -f "$drive_c/Program Files/Brannoway Torvex/torvex-host.exe" ] || fail "no torvex-host.exe"
    [ -f "$drive_c/Program Files/Common Files/VST3/$bundle_name/Contents/Resources/Guide/guide.html" ] || fail "no user guide"
    windows_user_files_unchanged
    echo "$newer over $version: one uninstall entry, rewritten to $newer; $newer found; the old version's preset removed; the profile unchanged"
}

# The .zip copied by hand for one user, as INSTALL.txt says, used and deleted again.
windows_zip_by_hand() {
    local unpacked="$work/zip" name="$package_name-$version-windows-x64" profile
    profile="$(windows_profile)"
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    (cd "$unpacked" && unzip -q "$dist_dir/$name.zip")
    local plugins="$profile/AppData/Local/Programs/Common/VST3" presets="$profile/AppData/Roaming/VST3 Presets/$vst3_presets_subdir"
    mkdir -p "$plugins" "$presets"
    cp -R "$unpacked/$name/$bundle_name" "$plugins/"
    cp "$unpacked/$name/Presets/"*.vstpreset "$presets/"
    local bundle='C:\users\'"$(whoami)"'\AppData\Local\Programs\Common\VST3\Brannoway Torvex.vst3'
    wine "$unpacked/$name/torvex-host.exe" info "$bundle" | tr -d '\r' >"$work/zip-info.txt"
    grep -q "^Brannoway Torvex by Brannoway, version $version$" "$work/zip-info.txt" || fail "info: version"
    wine "$unpacked/$name/torvex-host.exe" render "$bundle" "Z:$work/demo.wav" "Z:$work/zip.wav" \
        --preset "Z:$presets/$reference_preset" >/dev/null
    wineserver --wait
    cmp "$work/zip.wav" "$work/reference.wav" || fail "the hand-copied module renders otherwise than Linux"
    windows_preset_views windows-zip "$unpacked/$name/torvex-host.exe" "$bundle" "$plugins/$bundle_name"
    rm -rf "$plugins/$bundle_name" "$presets"
    windows_user_files_unchanged
    echo "the .zip for one user: its torvex-host.exe finds $version and renders as Linux; deleted again, the profile unchanged"
}
