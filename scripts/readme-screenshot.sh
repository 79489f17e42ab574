#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/screenshot.png: the window under Xvfb with a dose typed in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh tools
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DOZONE_BUILD_BENCH=OFF >/dev/null
cmake --build build/release
mkdir -p docs
OZONE_SHOT_WINDOW=1 scripts/screenshot.sh build/release/app/ozone-dose docs/screenshot.png 1 \
  "key Tab" "type 2500" "key Tab" "type 0.4"
