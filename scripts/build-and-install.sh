#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the host tool, installs the bundle into the
# per-user VST 3 folder and prints what a host sees of it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure
cmake --build "$build_dir" -j"$jobs" --target Torvex_VST3 torvex-host

install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
# Copy beside the destination first and swap it in, so a host never sees a half-copied bundle.
staging="$(mktemp -d "$install_dir/.torvex-install.XXXXXX")"
cp -a "$built_bundle" "$staging/"
rm -rf "$install_dir/$bundle_name"
mv "$staging/$bundle_name" "$install_dir/$bundle_name"
rmdir "$staging"
echo "Installed: $install_dir/$bundle_name"
echo

"$host_tool" info "$install_dir/$bundle_name"
