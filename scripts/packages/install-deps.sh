#!/usr/bin/env bash
# Installs what making and checking the packages needs on Debian 12, skipping what is present (the
# Windows and ARM build scripts install what their builds need).
set -euo pipefail

packages=(
    dpkg-dev                     # dpkg-shlibdeps: the .debs' dependencies from their binaries
    lintian                      # Debian's package checker
    nsis                         # makensis and its amd64 Unicode stubs: the Windows installer
    zip
    debootstrap                  # the clean Debian 12 root the .deb is installed into
    xvfb                         # a display for the installer under Wine
    xauth
)

source "$(dirname "${BASH_SOURCE[0]}")/../apt-packages.sh"
apt_caller=packages/install-deps

mapfile -t missing < <(missing_packages "${packages[@]}")

if [ "${#missing[@]}" -eq 0 ]; then
    echo "packages/install-deps: everything is already installed"
    exit 0
fi

echo "packages/install-deps: installing ${missing[*]}"
apt_install "${missing[@]}"
