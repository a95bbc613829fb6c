#!/usr/bin/env bash
# Installs what cross-building Torvex for 64-bit Windows and testing it under Wine needs on
# Debian 12, skipping what is present. Also adds a deb-src entry of its own, because libjpeg-turbo
# and libpng have no MinGW packages and are built for the target from Debian's sources.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix   # MinGW-w64 cross compiler with posix threads (std::thread)
    gcc-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64    # windres, objdump for the target
    libz-mingw-w64-dev           # zlib for the target
    wine                         # runs the Windows host tool and module
    wine64
    python3-pefile               # reads the built DLL's version resource, imports and exports
    xvfb                         # a display for Wine's windows
    xauth
    x11-utils
    imagemagick                  # reads the editor screenshot's size
    dpkg-dev                     # apt-get source unpacks with dpkg-source
    cmake
    ccache
    juce-modules-source
)

deb_src_list=/etc/apt/sources.list.d/torvex-deb-src.sources

source "$(dirname "${BASH_SOURCE[0]}")/../apt-packages.sh"
apt_caller=windows/install-deps

if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "windows/install-deps: adding $deb_src_list"
    printf '%s\n' \
        'Types: deb-src' \
        'URIs: http://deb.debian.org/debian' \
        'Suites: bookworm bookworm-updates' \
        'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
        | as_root tee "$deb_src_list" >/dev/null
    # apt-get source needs the new index even when every package is already installed.
    as_root apt-get update -qq
fi

install_missing "${packages[@]}"
