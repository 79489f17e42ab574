#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmarks: the calculation (Google Benchmark), the keystroke-to-label time,
# and, under Xvfb, start-up time and resident memory of the program beside an
# empty Qt Widgets window built in the same tree. Usage: bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
scripts/setup.sh tools
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench

echo "== calculation"
build/bench/bench/calc_bench --benchmark_min_time=1
echo "== keystroke in Edit1 to Label7"
build/bench/bench/keystroke_bench --benchmark_min_time=1

echo "== start-up under Xvfb ($runs runs each, alternating)"
# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
start_xvfb 1280x800x24
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
declare -A programs=([ozone-dose]=build/bench/app/ozone-dose [empty-window]=build/bench/bench/empty_window)
for name in "${!programs[@]}"; do : >"build/bench/$name.txt"; done
for ((i = 0; i < runs + 2; i++)); do
  for name in ozone-dose empty-window; do
    line=$(build/bench/bench/startup_probe "${programs[$name]}")
    # The first two rounds warm the file cache and are not counted.
    ((i >= 2)) && echo "$line" >>"build/bench/$name.txt"
  done
done
# median, min and max of one column of a results file
stats() { cut -d' ' -f"$2" "$1" | sort -n | awk -v scale="$3" '
  { v[NR] = $1 / scale } END { printf "median %.1f (min %.1f, max %.1f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
for name in ozone-dose empty-window; do
  echo "$name: window mapped ms: $(stats "build/bench/$name.txt" 1 1);" \
       "resident MB: $(stats "build/bench/$name.txt" 2 1024)"
done
