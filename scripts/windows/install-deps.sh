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

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "windows/install-deps: need root (or sudo)" >&2
        exit 1
    fi
fi

need_update=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "windows/install-deps: adding $deb_src_list"
    printf '%s\n' \
        'Types: deb-src' \
        'URIs: http://deb.debian.org/debian' \
        'Suites: bookworm bookworm-updates' \
        'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
        | "${as_root[@]}" tee "$deb_src_list" >/dev/null
    need_update=1
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "$need_update" -eq 1 ] || [ "${#missing[@]}" -ne 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -qq
fi

if [ "${#missing[@]}" -eq 0 ]; then
    echo "windows/install-deps: everything is already installed"
    exit 0
fi

echo "windows/install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
