#!/usr/bin/env bash
# The packages stage: makes every package (scripts/package.sh, from the build folders the other
# stages built) and proves them as a user installs them, upgrades and removes them, each path from a
# home that already holds a user's presets, the editor's settings and a project saved by 1.0.0
# (scripts/packages/user-paths.sh). lintian and the expected file lists check each package; the
# amd64 .deb is installed with apt into a clean, minimal Debian 12 root, run, rendered through,
# upgraded to a newer version, downgraded, removed and purged; the x86_64 .tar.gz is installed twice,
# the newer version over it, and uninstalled with and without --settings in a private home; the
# source build's install (README command 1) runs twice over an earlier version's install; the
# Windows installer runs silently under Wine, its module is run and rendered through, the newer
# installer runs over it, and its uninstaller removes everything; the .zip is copied by hand as
# INSTALL.txt says; the aarch64 module from its .tar.gz runs under qemu. Prints one PASS/FAIL line
# per check with its time and "packages: N passed, N failed" last. Needs root (for the chroot).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$repo_root/scripts/packages/installer.sh"
source "$repo_root/scripts/packages/user-paths.sh"
source "$repo_root/scripts/packages/preset-views.sh"

# Wine's installer and the Windows host tool need a display: the whole stage runs inside one.
if [ "${1:-}" != --with-display ]; then
    with_display bash "${BASH_SOURCE[0]}" --with-display
    exit $?
fi

version="$(project_version)"
work="$repo_root/build/package-tests"
expected="$repo_root/tests/packages"
reference_preset="Warm Drum Bus.vstpreset"
stage_started=$SECONDS

fail() {
    echo "$*"
    return 1
}

# same_list EXPECTED_FILE ACTUAL_LIST_FILE ROOT VST3_ARCH: the expected list with its placeholders
# filled in, against the actual one.
same_list() {
    sed -e "s#@ROOT@#$3#" -e "s#@VST3_ARCH@#$4#" "$1" | sort >"$2.expected"
    sort "$2" | diff -u "$2.expected" - >"$2.diff" || { cat "$2.diff"; fail "$(basename "$2"): not the expected files"; }
}

build_packages() {
    bash "$repo_root/scripts/package.sh"
}

lintian_debs() {
    local deb status=0
    for deb in "$dist_dir/${package_name}_${version}_amd64.deb" "$dist_dir/${package_name}_${version}_arm64.deb"; do
        echo "$(basename "$deb"):"
        lintian --fail-on error,warning --pedantic --display-info "$deb" || status=1
    done
    return "$status"
}

deb_contents() {
    local arch vst3_arch deb
    for arch in amd64 arm64; do
        deb="$dist_dir/${package_name}_${version}_${arch}.deb"
        vst3_arch=x86_64-linux
        [ "$arch" = arm64 ] && vst3_arch=aarch64-linux
        dpkg-deb --fsys-tarfile "$deb" | tar -t >"$work/deb-$arch.list"
        same_list "$expected/deb-files.txt" "$work/deb-$arch.list" "" "$vst3_arch"
        # Every entry belongs to root.
        if dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner | awk '$2 != "0/0"' | grep .; then
            fail "$arch: entries not owned by root"
        fi
        [ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = \
            "Package: $package_name Version: $version Architecture: $arch " ] || fail "$arch: control fields"
        dpkg-deb -f "$deb" Depends | grep -q "libc6 (>= " || fail "$arch: Depends lacks libc6"
        echo "$arch: $(wc -l <"$work/deb-$arch.list") entries, Depends: $(dpkg-deb -f "$deb" Depends)"
    done
}

archive_contents() {
    local arch root
    for arch in x86_64 aarch64; do
        root="$package_name-$version-linux-$arch"
        tar -tzf "$dist_dir/$root.tar.gz" >"$work/tar-$arch.list"
        same_list "$expected/tar-files.txt" "$work/tar-$arch.list" "$root" "$arch-linux"
    done
    root="$package_name-$version-windows-x64"
    unzip -Z1 "$dist_dir/$root.zip" >"$work/zip.list"
    same_list "$expected/zip-files.txt" "$work/zip.list" "$root" ""
    (cd "$dist_dir" && sha256sum --quiet -c SHA256SUMS)
    [ "$(wc -l <"$dist_dir/SHA256SUMS")" -eq "$(find "$dist_dir" -type f ! -name SHA256SUMS | wc -l)" ] ||
        fail "SHA256SUMS does not cover every file in dist/"
}

# The render every installed module must give: the build tree's module and host, the same preset.
reference_render() {
    "$host_tool" demo "$work/demo.wav" --seconds 2 >/dev/null
    "$host_tool" render "$built_bundle" "$work/demo.wav" "$work/reference.wav" \
        --preset "$built_vst3_presets/$reference_preset" >/dev/null
}

# Everything in a root outside what apt, dpkg and the system keep as their own records and caches.
root_files() {
    (cd "$1" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./var/cache \
        -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./etc/ld.so.cache \) -prune \
        -o -print | sort)
}

debian_root_install() {
    local root="$work/debian-root" deb="${package_name}_${version}_amd64.deb"
    local bundle="/usr/lib/vst3/Brannoway Torvex.vst3"
    bash "$repo_root/scripts/packages/clean-root.sh" "$root"
    make_linux_user_home "$root/home/user"
    root_files "$root" >"$work/root-before.list"
    cp "$dist_dir/$deb" "$work/demo.wav" "$root/tmp/"
    mount -t proc proc "$root/proc"
    trap "umount '$root/proc'" EXIT
    in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
    # The user had installed the .tar.gz for themselves before moving to the .deb.
    local tarball="$package_name-$version-linux-x86_64"
    tar -C "$root/tmp" -xzf "$dist_dir/$tarball.tar.gz"
    in_root env HOME=/home/user sh "/tmp/$tarball/install.sh" >"$work/root-tarball-install.log"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -o Dpkg::Use-Pty=0 --no-install-recommends "/tmp/$deb" \
        >"$work/apt-install.log"
    grep -E "^(Setting up|Unpacking)" "$work/apt-install.log"
    in_root dpkg-query -W -f='installed: ${Package} ${Version} ${Status}\n' "$package_name"
    [ "$(in_root torvex-host --version)" = "torvex-host $version" ] || fail "torvex-host --version"
    in_root torvex-host info "$bundle" | tee "$work/root-info.txt" | head -n 5
    grep -q "^Brannoway Torvex by Brannoway, version $version$" "$work/root-info.txt" || fail "info: version"
    in_root torvex-host render "$bundle" /tmp/demo.wav /tmp/out.wav \
        --preset "/usr/share/vst3/presets/$vst3_presets_subdir/$reference_preset"
    cmp "$root/tmp/out.wav" "$work/reference.wav" || fail "the installed module renders otherwise than the build's"
    echo "render through the installed bundle and preset: identical to the build tree's"
    LV2_PATH="$root/usr/lib/lv2" lv2info urn:brannoway:torvex >"$work/root-lv2info.txt"
    grep -q "Bundle: *file://$root/usr/lib/lv2/Brannoway%20Torvex.lv2/$" "$work/root-lv2info.txt" ||
        fail "lilv does not find the installed LV2 bundle"
    echo "lilv reads the installed LV2 bundle from /usr/lib/lv2"
    deb_preset_views "$root" "$tarball"
    deb_upgrade_paths "$root" "$deb" "$(next_version "$version")"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -o Dpkg::Use-Pty=0 --autoremove "$package_name" >"$work/apt-purge.log"
    grep -E "^(Removing|Purging)" "$work/apt-purge.log"
    ! in_root dpkg-query -W "$package_name" 2>/dev/null || fail "still known to dpkg after purge"
    umount "$root/proc"
    trap - EXIT
    rm -f "$root/tmp/$deb" "$root/tmp/demo.wav" "$root/tmp/out.wav"
    root_files "$root" >"$work/root-after.list"
    diff -u "$work/root-before.list" "$work/root-after.list" || fail "the purge left files behind or took files away"
    user_files_unchanged "$root/home/user"
    echo "after purge: the root holds exactly the files it had before the install, the user's unchanged"
}

# The Windows checks share one prefix of their own, made afresh each run, so the Windows stage's
# prefix never sees the installer.
use_wine_prefix
export WINEPREFIX="$work/wineprefix"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brannoway Torvex'
installed_bundle='C:\Program Files\Common Files\VST3\Brannoway Torvex.vst3'
drive_c="$WINEPREFIX/drive_c"

windows_files() {
    (cd "$drive_c" && find "Program Files" "Program Files (x86)" ProgramData | sort)
}

registry_value() { # registry_value NAME: the value's data in the uninstall entry (64-bit view)
    wine reg query "$uninstall_key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

windows_install() {
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    # Wine links the profile's Documents, Music and the like to the real home: folders of the
    # prefix's own instead, so the user's files made here stay in the prefix and apart from other runs.
    local link
    for link in "$(windows_profile)"/*; do
        if [ -L "$link" ]; then
            rm "$link"
            mkdir "$link"
        fi
    done
    make_windows_user_files
    windows_files >"$work/windows-before.list"
    wine "$dist_dir/$package_name-$version-windows-x64-setup.exe" /S
    wineserver --wait
    local file
    for file in "Program Files/Common Files/VST3/Brannoway Torvex.vst3/Contents/x86_64-win/Brannoway Torvex.vst3" \
        "Program Files/Common Files/VST3/Brannoway Torvex.vst3/Contents/Resources/moduleinfo.json" \
        "Program Files/Brannoway Torvex/Uninstall.exe" "Program Files/Brannoway Torvex/LICENSE.txt" \
        "ProgramData/VST3 Presets/$vst3_presets_subdir/$reference_preset"; do
        [ -f "$drive_c/$file" ] || fail "not installed: C:/$file"
    done
    for file in "$built_vst3_presets/"*.vstpreset; do
        cmp "$file" "$drive_c/ProgramData/VST3 Presets/$vst3_presets_subdir/$(basename "$file")" ||
            fail "not installed as built: $(basename "$file")"
    done
    local name value
    for name in DisplayName DisplayVersion Publisher UninstallString QuietUninstallString EstimatedSize NoModify NoRepair; do
        value="$(registry_value "$name")"
        echo "  $name = $value"
        [ -n "$value" ] || fail "uninstall entry lacks $name"
    done
    [ "$(registry_value DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
    [ "$(registry_value QuietUninstallString)" = '"C:\Program Files\Brannoway Torvex\Uninstall.exe" /S' ] ||
        fail "QuietUninstallString"
    [ "$(registry_value NoModify)" = 0x1 ] && [ "$(registry_value NoRepair)" = 0x1 ] || fail "NoModify/NoRepair"
}

windows_module() {
    wine "$win_host_tool" info "$installed_bundle" | tr -d '\r' | tee "$work/windows-info.txt" | head -n 3
    grep -q "^Brannoway Torvex by Brannoway, version $version$" "$work/windows-info.txt" || fail "info: version"
    wine "$win_host_tool" render "$installed_bundle" "Z:$work/demo.wav" "Z:$work/windows.wav" \
        --preset "C:\\ProgramData\\VST3 Presets\\Brannoway\\Brannoway Torvex\\$reference_preset" | tr -d '\r'
    wineserver --wait
    cmp "$work/windows.wav" "$work/reference.wav" || fail "the installed Windows module renders otherwise than Linux"
    echo "render through the installed module and preset: identical to the Linux render"
    windows_preset_views windows-installer 'C:\Program Files\Brannoway Torvex\torvex-host.exe' "$installed_bundle" \
        "$drive_c/Program Files/Common Files/VST3/$bundle_name"
}

windows_uninstall() {
    # As the system's list of programs runs it: the entry's quiet command.
    wine 'C:\Program Files\Brannoway Torvex\Uninstall.exe' /S
    wineserver --wait
    ! wine reg query "$uninstall_key" /reg:64 >/dev/null 2>&1 || fail "the uninstall entry is still there"
    windows_files >"$work/windows-after.list"
    diff -u "$work/windows-before.list" "$work/windows-after.list" || fail "the uninstaller left files or folders"
    windows_user_files_unchanged
    echo "after uninstall: no file, folder or uninstall entry of the product is left; the profile unchanged"
}

aarch64_module() {
    local unpacked="$work/aarch64"
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    tar -C "$unpacked" -xzf "$dist_dir/$package_name-$version-linux-aarch64.tar.gz"
    local bundle="$unpacked/$package_name-$version-linux-aarch64/Brannoway Torvex.vst3"
    "${arm_run[@]}" "$arm_host_tool" info "$bundle" | tee "$work/aarch64-info.txt" | head -n 3
    grep -q "^Brannoway Torvex by Brannoway, version $version$" "$work/aarch64-info.txt" || fail "info: version"
    file -L "$bundle/Contents/aarch64-linux/Brannoway Torvex.so" | grep -q "ARM aarch64" || fail "not an aarch64 module"
}

[ "$(id -u)" -eq 0 ] || { echo "packages: needs root (debootstrap, chroot)" >&2; exit 1; }
# A run stopped half-way may have left the root's /proc mounted: never remove files through it.
if mountpoint -q "$work/debian-root/proc" 2>/dev/null; then
    umount "$work/debian-root/proc"
fi
rm -rf --one-file-system "$work"
mkdir -p "$work"

run_stage "packages/build" build_packages
if [ "$stage_failures" -ne 0 ]; then
    stage_summary packages
    exit 1
fi
run_stage "packages/lintian" lintian_debs
run_stage "packages/deb contents" deb_contents
run_stage "packages/archive contents" archive_contents
reference_render
run_stage "packages/deb in a clean Debian 12 root" debian_root_install
run_stage "packages/tar.gz per-user install, reinstall, upgrade, uninstall" tarball_paths
run_stage "packages/source build installed over an earlier version, twice" source_build_paths
run_stage "packages/windows installer" windows_install
run_stage "packages/windows installed module" windows_module
run_stage "packages/windows newer installer over it" windows_upgrade
run_stage "packages/windows uninstaller" windows_uninstall
run_stage "packages/windows .zip copied by hand" windows_zip_by_hand
run_stage "packages/aarch64 module under qemu" aarch64_module

echo "packages stage: $((SECONDS - stage_started)) s"
stage_summary packages
