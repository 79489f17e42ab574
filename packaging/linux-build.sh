#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Linux half of a release, built as docs/releasing.md's "Building the
# Debian package" and scripts/web.sh build them:
#
#   linux-build.sh FOLDER
#
# FOLDER/deb: the program, Release, and its .deb with its bill of materials
# in FOLDER/deb/packages (cpack); FOLDER/web: the web edition and its zip,
# with its bill. release.sh --linux FOLDER takes them from there.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath -m "${1:?the folder to build in}")
jobs=$(nproc)

cmake -S "$source_dir" -B "$folder/deb" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DOZONE_BUILD_BENCH=OFF >/dev/null
cmake --build "$folder/deb" -j "$jobs"
rm -rf "$folder/deb/packages"
(cd "$folder/deb" && cpack -G DEB -B "$folder/deb/packages" >/dev/null)

cmake -S "$source_dir" -B "$folder/web" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/wasm32-wasi.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DOZONE_WEB=ON >/dev/null
cmake --build "$folder/web" -j "$jobs"
