#!/usr/bin/env bash
# Installs what building and testing Torvex needs on Debian 12, skipping what is present.
set -euo pipefail

packages=(
    build-essential
    cmake
    pkg-config
    git
    juce-modules-source   # JUCE 7.0.5 modules, CMake helpers and prebuilt juceaide
    patch                 # applies our JUCE client patches (patches/juce/) to the build tree's copy
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    ccache
    xvfb                  # a virtual X display for the editor tests and screenshots
    xauth
    x11-utils             # xdpyinfo, to tell whether a display is usable
    valgrind              # memcheck run of the channel-count tests
    clang                 # libFuzzer builds (scripts/run-fuzz.sh)
    libclang-rt-14-dev    # libFuzzer and the sanitizer runtimes for clang
    llvm                  # llvm-symbolizer, for readable sanitizer reports
    clang-format          # the format check (scripts/check-format.sh)
    lv2-dev               # lv2_validate: the LV2 bundle's Turtle against the LV2 specifications
    sordi                 # sord_validate, which lv2_validate runs
    lilv-utils            # lv2info: the LV2 bundle as lilv-based hosts read it
    liblilv-dev           # the LV2 host tests: the module loaded and played through lilv
    libsuil-dev           # the LV2 editor embedded in an X11 window, as Linux LV2 hosts do
    python3-numpy         # the guide's pictures (tools/guide/make_pictures.py) and their test
    python3-matplotlib
    python3-markdown      # the user guide as HTML in every package (cmake/Guide.cmake)
    dpkg-dev              # dpkg-shlibdeps: the .debs' dependencies from their binaries (scripts/package.sh)
    lintian               # Debian's package checker, on both .debs
    nsis                  # makensis and its amd64 Unicode stubs: the Windows installer
    zip                   # the Windows .zip
    debootstrap           # the clean Debian 12 root the .deb is installed into (scripts/run-package-tests.sh)
)

source "$(dirname "${BASH_SOURCE[0]}")/apt-packages.sh"
apt_caller=install-deps

install_missing "${packages[@]}"
