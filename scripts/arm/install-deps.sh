#!/usr/bin/env bash
# Installs what cross-building Torvex for 64-bit ARM Linux and testing it under user-mode emulation
# needs on Debian 12, skipping what is present: the cross compiler, qemu-user, and the arm64
# development packages of what the Linux build links (Debian multiarch), including GoogleTest.
set -euo pipefail

packages=(
    g++-aarch64-linux-gnu        # the cross compiler
    qemu-user                    # qemu-aarch64: runs the tests, the host tool and the module
    libfreetype-dev:arm64        # juce_graphics' fonts
    libfontconfig-dev:arm64
    libpng-dev:arm64             # Debian's JUCE reads images through the system libpng and libjpeg
    libjpeg-dev:arm64
    zlib1g-dev:arm64
    libx11-dev:arm64             # juce_gui_basics' windows (headers; X11 itself is loaded at run time)
    libxrandr-dev:arm64
    libxinerama-dev:arm64
    libxcursor-dev:arm64
    libxext-dev:arm64
    libasound2-dev:arm64         # juce_audio_devices
    libgtest-dev:arm64           # the tests
    libgmock-dev:arm64
    libstdc++6:arm64             # the run-time C++ library under emulation, beside libc6:arm64
    cmake
    ccache
    juce-modules-source          # the modules and the build machine's juceaide
)

source "$(dirname "${BASH_SOURCE[0]}")/../apt-packages.sh"
apt_caller=arm/install-deps

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "arm/install-deps: adding the arm64 architecture"
    as_root dpkg --add-architecture arm64
fi

install_missing "${packages[@]}"
