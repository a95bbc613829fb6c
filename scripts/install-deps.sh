#!/usr/bin/env bash
# Installs what building and testing Torvex needs on Debian 12, skipping what is present.
set -euo pipefail

packages=(
    build-essential
    cmake
    pkg-config
    git
    juce-modules-source   # JUCE 7.0.5 modules, CMake helpers and prebuilt juceaide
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
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "install-deps: everything is already installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
        exit 1
    fi
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
