#!/usr/bin/env bash
# Unpacks a clean, minimal Debian 12 root (debootstrap --variant=minbase, with its package lists)
# into the given folder. The root is made once and kept as a tarball in
# ~/.cache/torvex-debootstrap (TORVEX_DEBOOTSTRAP_CACHE overrides it), so later runs only unpack it.
# Needs root: debootstrap and chroot do.
set -euo pipefail
target="$1"
cache_dir="${TORVEX_DEBOOTSTRAP_CACHE:-$HOME/.cache/torvex-debootstrap}"
mirror="${TORVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
tarball="$cache_dir/bookworm-minbase.tar.gz"

if [ ! -f "$tarball" ]; then
    started=$SECONDS
    mkdir -p "$cache_dir"
    staging="$(mktemp -d "$cache_dir/root.XXXXXX")"
    debootstrap --variant=minbase bookworm "$staging" "$mirror" >"$staging.log" 2>&1 ||
        { tail -n 20 "$staging.log" >&2; exit 1; }
    # The lists go into the tarball, so an install in the root resolves its dependencies at once.
    chroot "$staging" apt-get update -qq
    tar -C "$staging" --numeric-owner -czf "$tarball.partial" .
    mv "$tarball.partial" "$tarball"
    rm -rf "$staging" "$staging.log"
    echo "clean-root: made $tarball in $((SECONDS - started)) s"
fi

rm -rf "$target"
mkdir -p "$target"
tar -C "$target" --numeric-owner -xzf "$tarball"
