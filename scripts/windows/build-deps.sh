#!/usr/bin/env bash
# Builds the image libraries JUCE needs for the Windows target (libjpeg-turbo and libpng, which
# Debian ships as sources but not for MinGW) as static libraries into a cache folder outside the
# source tree. Runs once: a stamp naming the source versions makes later calls return at once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

prefix="$win_deps_dir/prefix"
stamp="$prefix/.torvex-deps-stamp"
sources=(libjpeg-turbo libpng1.6)

source_version() {
    apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'
}

wanted=""
for name in "${sources[@]}"; do
    wanted+="$name $(source_version "$name")"$'\n'
done
wanted+="toolchain $("$win_triple-gcc-posix" -dumpversion)"$'\n'
# Bumped whenever what this script installs changes.
wanted+="layout 2"$'\n'

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(printf '%s' "$wanted")" ]; then
    echo "windows/build-deps: up to date in $prefix"
    exit 0
fi

started=$SECONDS
rm -rf "$win_deps_dir/src" "$win_deps_dir/build" "$prefix"
mkdir -p "$win_deps_dir/src" "$win_deps_dir/build" "$prefix"

# As root apt warns that it downloads unsandboxed; that is expected here.
(cd "$win_deps_dir/src" && apt-get source -qq "${sources[@]}" >/dev/null 2>&1)

cross=(-G "Unix Makefiles"
       -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/toolchains/mingw-w64-x86_64.cmake"
       -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix"
       -DCMAKE_PREFIX_PATH="$prefix")

# SIMD needs nasm and buys nothing for the few small images a plug-in decodes.
cmake -S "$(echo "$win_deps_dir"/src/libjpeg-turbo-*/)" -B "$win_deps_dir/build/jpeg" "${cross[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JAVA=OFF >/dev/null
cmake --build "$win_deps_dir/build/jpeg" -j"$jobs" --target jpeg-static >/dev/null

# zlib is Debian's libz-mingw-w64-dev; the static archive is named so that no zlib1.dll is needed.
cmake -S "$(echo "$win_deps_dir"/src/libpng1.6-*/)" -B "$win_deps_dir/build/png" "${cross[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="/usr/$win_triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$win_triple/include" >/dev/null
cmake --build "$win_deps_dir/build/png" -j"$jobs" --target png_static >/dev/null

# Only the static libraries were built, so install them and their headers by hand (the projects'
# install rules expect the tools too).
jpeg_src="$(echo "$win_deps_dir"/src/libjpeg-turbo-*/)"
png_src="$(echo "$win_deps_dir"/src/libpng1.6-*/)"
mkdir -p "$prefix/lib" "$prefix/include"
install -m 644 "$win_deps_dir/build/jpeg/libjpeg.a" "$win_deps_dir/build/png/libpng16.a" "$prefix/lib/"
# JUCE includes jpeglib.h with JPEG_INTERNALS defined, which pulls in jpegint.h as well.
install -m 644 "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$jpeg_src/jpegint.h" \
    "$win_deps_dir/build/jpeg/jconfig.h" "$png_src/png.h" "$png_src/pngconf.h" \
    "$win_deps_dir/build/png/pnglibconf.h" "$prefix/include/"

rm -rf "$win_deps_dir/build"
printf '%s' "$wanted" >"$stamp"
echo "windows/build-deps: built into $prefix in $((SECONDS - started)) s"
