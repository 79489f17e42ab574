#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web edition: installs what is missing, builds the site into
# build/web/site/ (and its zip beside it), and serves it at
# http://127.0.0.1:8000/ until stopped.
#
#   scripts/web.sh            build and serve
#   scripts/web.sh --build    only build
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh web
cmake -S . -B build/web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DOZONE_WEB=ON >/dev/null
cmake --build build/web
[[ "${1:-}" == --build ]] && exit 0

echo "Serving build/web/site at http://127.0.0.1:8000/ (Ctrl+C stops)"
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory build/web/site
