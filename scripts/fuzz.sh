#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the calculation for the given number of seconds (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh test
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOZONE_FUZZ=ON -DOZONE_BUILD_APP=OFF -DOZONE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz
mkdir -p build/fuzz/corpus
build/fuzz/fuzz/calc_fuzz -max_total_time="$seconds" -dict=fuzz/calc.dict \
  -print_final_stats=1 build/fuzz/corpus fuzz/seeds
