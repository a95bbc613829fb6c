#!/usr/bin/env bash
# Builds every package of Brannoway Torvex into dist/ (TORVEX_DIST_DIR overrides it), named with
# the CMake project's version:
#   brannoway-torvex_VERSION_amd64.deb, brannoway-torvex_VERSION_arm64.deb   Debian 12 and newer
#   brannoway-torvex-VERSION-linux-x86_64.tar.gz, ...-linux-aarch64.tar.gz    any Linux, per user
#   brannoway-torvex-VERSION-windows-x64-setup.exe, ...-windows-x64.zip       Windows x64
#   SHA256SUMS
# The packages are made from the build folders the tests use (build/release, build/arm,
# build/windows); each is brought up to date through its own build script, which rebuilds nothing
# that is current. TORVEX_SIGN_COMMAND, when set, is run with each Windows file to sign (the
# module, the uninstaller and the installer) as its last argument.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$repo_root/scripts/packages/installer.sh"

version="$(project_version)"
stage_dir="$repo_root/build/package"
started=$SECONDS
# Every file carries the last commit's time (dpkg-deb, tar and zip read it), so the same sources
# give the same packages.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$repo_root" log -1 --format=%ct)}"

fail() {
    echo "package: $*" >&2
    exit 1
}

# What a user reads as the release's history must name the release being packaged.
grep -q "^## \[$version\]" "$repo_root/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
head -n 1 "$repo_root/packaging/debian/changelog" | grep -q "^$package_name ($version) " ||
    fail "packaging/debian/changelog does not start with $version"

bash "$repo_root/scripts/install-deps.sh"
configure_preset release
build_preset release --target "${user_targets[@]}"
bash "$repo_root/scripts/arm/build.sh" "${user_targets[@]}"
bash "$repo_root/scripts/windows/build.sh"

for info in "$built_bundle" "$arm_bundle" "$win_bundle"; do
    grep -q "^  \"Version\": \"$version\"," "$info/Contents/Resources/moduleinfo.json" ||
        fail "$info does not describe version $version"
done

rm -rf "$stage_dir" "$dist_dir"
mkdir -p "$stage_dir" "$dist_dir"

# Folders 0755, files 0644, programs 0755: what a package installs, whatever the build's umask was.
normalise_modes() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
}

stamp_times() {
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# strip_linux_payload ROOT HOST STRIP: the modules and the host without symbols or build notes, as
# Debian's own packages ship them.
strip_linux_payload() {
    find "$1" -name "*.so" -exec "$3" --remove-section=.comment --remove-section=.note --strip-unneeded {} +
    "$3" --remove-section=.comment --remove-section=.note "$2"
}

# copy_linux_payload VST3 LV2 HOST PRESETS STRIP DESTINATION: the bundles (each with the user guide),
# the presets and the host in the system's folders.
copy_linux_payload() {
    local vst3="$1" lv2="$2" host="$3" presets="$4" strip_tool="$5" root="$6"
    mkdir -p "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" "$root/usr/share/vst3/presets/$vst3_presets_subdir"
    cp -R "$vst3" "$root/usr/lib/vst3/"
    cp -R "$lv2" "$root/usr/lib/lv2/"
    cp "$host" "$root/usr/bin/torvex-host"
    cp "$presets/"*.vstpreset "$root/usr/share/vst3/presets/$vst3_presets_subdir/"
    normalise_modes "$root"
    chmod 0755 "$root/usr/bin/torvex-host"
    strip_linux_payload "$root/usr/lib" "$root/usr/bin/torvex-host" "$strip_tool"
}

# make_deb DEB_ARCH VST3 LV2 HOST PRESETS STRIP CC
make_deb() {
    local arch="$1" tree="$stage_dir/deb-$1"
    local root="$tree/debian/$package_name"
    copy_linux_payload "$2" "$3" "$4" "$5" "$6" "$root"

    local doc="$root/usr/share/doc/$package_name" man="$root/usr/share/man/man1"
    mkdir -p "$doc" "$man"
    cp "$repo_root/packaging/debian/copyright" "$doc/copyright"
    # The version has no Debian revision (the package is made here, from its own sources), so
    # Debian policy names its changelog changelog.gz.
    gzip -9n <"$repo_root/packaging/debian/changelog" >"$doc/changelog.gz"
    gzip -9n <"$repo_root/CHANGELOG.md" >"$doc/CHANGELOG.md.gz"
    gzip -9n <"$repo_root/THIRD-PARTY-NOTICES.md" >"$doc/THIRD-PARTY-NOTICES.md.gz"
    gzip -9n <"$repo_root/packaging/debian/torvex-host.1" >"$man/torvex-host.1.gz"
    normalise_modes "$root/usr/share"

    # dpkg-shlibdeps reads the libraries' symbols files for the package's architecture (for arm64,
    # Debian's arm64 multiarch packages installed here) from within a source tree's layout, where
    # DEBIAN marks the package's root.
    mkdir -p "$root/DEBIAN"
    printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package_name" "$package_name" >"$tree/debian/control"
    local binaries=()
    mapfile -t binaries < <(cd "$tree" && find "debian/$package_name/usr" -type f \( -name "*.so" -o -path "*/usr/bin/*" \) | sort)
    local depends
    depends="$(cd "$tree" && CC="$7" dpkg-architecture -a"$arch" -c dpkg-shlibdeps -O "${binaries[@]}" |
        sed -n 's/^shlibs:Depends=//p')"
    [ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies for $arch"

    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
        -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$root" | cut -f1)/" \
        "$repo_root/packaging/debian/control.in" >"$root/DEBIAN/control"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
    chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    stamp_times "$root"
    dpkg-deb --build --root-owner-group -Zxz "$root" "$dist_dir/${package_name}_${version}_${arch}.deb" >/dev/null
}

# make_tarball LINUX_ARCH VST3 LV2 HOST PRESETS STRIP: one folder with both bundles, the presets,
# torvex-host and the per-user install and uninstall scripts.
make_tarball() {
    local name="$package_name-$version-linux-$1"
    local root="$stage_dir/$name"
    user_install_tree "$root" "$2" "$3" "$4" "$5"
    cp "$repo_root/LICENSE" "$repo_root/THIRD-PARTY-NOTICES.md" "$repo_root/CHANGELOG.md" "$root/"
    normalise_modes "$root"
    chmod 0755 "$root/install.sh" "$root/uninstall.sh" "$root/torvex-host"
    strip_linux_payload "$root" "$root/torvex-host" "$6"
    stamp_times "$root"
    tar -C "$stage_dir" --sort=name --owner=0 --group=0 --numeric-owner -czf "$dist_dir/$name.tar.gz" "$name"
}

sign() {
    if [ -n "${TORVEX_SIGN_COMMAND:-}" ]; then
        $TORVEX_SIGN_COMMAND "$1"
    fi
}

# Text for Windows readers: CRLF line ends, .txt names.
windows_text() {
    sed 's/$/\r/' "$1" >"$2"
}

make_windows_packages() {
    local name="$package_name-$version-windows-x64"
    local root="$stage_dir/$name"
    mkdir -p "$root/Presets"
    cp -R "$win_bundle" "$root/"
    cp "$win_host_tool" "$root/torvex-host.exe"
    # A .vstpreset is the same file on every platform (the Windows tests restore Linux states).
    cp "$built_vst3_presets/"*.vstpreset "$root/Presets/"
    windows_text "$repo_root/LICENSE" "$root/LICENSE.txt"
    windows_text "$repo_root/THIRD-PARTY-NOTICES.md" "$root/THIRD-PARTY-NOTICES.txt"
    windows_text "$repo_root/CHANGELOG.md" "$root/CHANGELOG.txt"
    windows_text "$repo_root/packaging/windows/INSTALL.txt" "$root/INSTALL.txt"
    normalise_modes "$root"
    sign "$root/$bundle_name/Contents/x86_64-win/$bundle_name"
    stamp_times "$root"
    (cd "$stage_dir" && find "$name" -print | LC_ALL=C sort | zip -qX "$dist_dir/$name.zip" -@)

    local signing=()
    if [ -n "${TORVEX_SIGN_COMMAND:-}" ]; then
        signing=(-DSIGN_COMMAND="$TORVEX_SIGN_COMMAND")
    fi
    make_installer "$root" "$version" "$dist_dir/$name-setup.exe" "${signing[@]}"
    sign "$dist_dir/$name-setup.exe"
}

make_deb amd64 "$built_bundle" "$built_lv2_bundle" "$host_tool" "$built_vst3_presets" strip gcc
make_deb arm64 "$arm_bundle" "$arm_lv2_bundle" "$arm_host_tool" "$arm_vst3_presets" "$arm_triple-strip" "$arm_triple-gcc"
make_tarball x86_64 "$built_bundle" "$built_lv2_bundle" "$host_tool" "$built_vst3_presets" strip
make_tarball aarch64 "$arm_bundle" "$arm_lv2_bundle" "$arm_host_tool" "$arm_vst3_presets" "$arm_triple-strip"
make_windows_packages
(cd "$dist_dir" && sha256sum -- *.deb *.tar.gz *.exe *.zip >SHA256SUMS)

echo "package: version $version into $dist_dir in $((SECONDS - started)) s"
(cd "$dist_dir" && ls -l --time-style=+ -- *)
