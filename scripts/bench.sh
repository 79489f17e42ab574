#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmarks: the calculation (Google Benchmark), the keystroke-to-label time,
# and, under Xvfb, start-up of the program beside a like-for-like Qt Widgets
# window built in the same tree (the floor), that floor in the faces of the
# calculator's design, and a bare window: the instructions from process start
# to the first frame on screen (callgrind), then time (window mapped, first
# frame drawn) and resident memory, interleaved.
# Usage: bench.sh [runs per program, 30]
#
#   scripts/bench.sh [runs]            on Linux
#   scripts/bench.sh --windows [runs]  the static Windows program and floor
#                                      under wine (after scripts/windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
windows=
if [[ "${1:-}" == --windows ]]; then
  windows=1
  shift
fi
runs=${1:-30}

is_elf() { [[ -f "$1" && -x "$1" && "$(head -c 4 "$1")" == $'\x7fELF' ]]; }
# wine's 64-bit loader, the program that becomes the Windows process: the one
# named by WINELOADER, else wine64 or wine on the PATH when that is the loader
# itself (as built from wine's sources), else the one the installed wine64
# package holds (Debian's wine on the PATH is a script that starts it).
wine_loader() {
  local candidate
  for candidate in "${WINELOADER:-}" "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    [[ -n "$candidate" ]] && candidate=$(readlink -f "$candidate")
    if is_elf "$candidate"; then echo "$candidate"; return; fi
  done
  while read -r candidate; do
    if is_elf "$candidate"; then echo "$candidate"; return; fi
  done < <(dpkg-query -L wine64 2>/dev/null | grep '/wine64$')
  echo "no wine loader found: install wine64, or set WINELOADER" >&2
  return 1
}
scripts/setup.sh tools
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench

if [[ -z "$windows" ]]; then
  echo "== calculation"
  build/bench/bench/calc_bench --benchmark_min_time=1
  echo "== keystroke in Edit1 to Label7"
  build/bench/bench/keystroke_bench --benchmark_min_time=1
fi

# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
start_xvfb 1280x800x24
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# median COLUMN FILE [SCALE]: the median of one column.
median() { cut -d' ' -f"$1" "$2" | sort -n | awk -v s="${3:-1}" '{ v[NR] = $1 / s } END { print v[int((NR + 1) / 2)] }'; }
# spread COLUMN FILE: min and max.
spread() { cut -d' ' -f"$1" "$2" | sort -n | awk 'NR == 1 { min = $1 } { max = $1 } END { printf "%.1f-%.1f", min, max }'; }
# ratio COLUMN SUFFIX OTHER: the median of the program over that of OTHER,
# from the files NAME.SUFFIX.
ratio() {
  awk -v a="$(median "$1" "build/bench/ozone-dose.$2")" -v b="$(median "$1" "build/bench/$3.$2")" \
    'BEGIN { printf "%.3f", a / b }'
}
# The floor drawn in the design's own faces is "faces".
names=(ozone-dose floor faces bare)

# instructions PROGRAM [ARGS...]: the instructions the program runs from its
# start to its first frame on screen (it ends there), as callgrind counts
# them: the program's own and its libraries', the dynamic loader's included.
instructions() {
  local out
  out=$(mktemp)
  dbus-run-session -- valgrind --tool=callgrind --callgrind-out-file="$out" --dump-instr=no \
    --compress-strings=no "$@" 2> >(grep -v 'Failed to set fd limit' | grep -v '^==' >&2) >/dev/null
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
  rm -f "$out"
}
if [[ -z "$windows" ]]; then
  counts=5
  echo "== instructions to the first frame under Xvfb ($counts runs each, interleaved)"
  declare -A first_frame=([ozone-dose]=build/bench/bench/ozone-dose_first_frame
                          [floor]=build/bench/bench/floor_window_first_frame
                          [faces]="build/bench/bench/floor_window_first_frame --designed-faces"
                          [bare]="build/bench/bench/floor_window_first_frame --bare")
  for name in "${names[@]}"; do : >"build/bench/$name.instructions"; done
  for ((i = 0; i < counts; i++)); do
    for name in "${names[@]}"; do
      read -r -a command <<<"${first_frame[$name]}"
      count=$(instructions "${command[@]}")
      [[ "$count" =~ ^[0-9]+$ ]] || { echo "no count from callgrind for $name" >&2; exit 1; }
      echo "$count" >>"build/bench/$name.instructions"
    done
  done
  for name in "${names[@]}"; do
    sort -n "build/bench/$name.instructions" | awk -v name="$name" '
      { v[NR] = $1 } END { m = v[int((NR + 1) / 2)]
        printf "%-11s %7.2f M instructions (median; runs %.2f-%.2f M, spread %.2f %%)\n",
               name, m / 1e6, v[1] / 1e6, v[NR] / 1e6, (v[NR] - v[1]) * 100 / m }'
  done
  echo "ratio of the program's instructions (medians): to the floor" \
       "$(ratio 1 instructions floor), to the floor in the designed faces" \
       "$(ratio 1 instructions faces), to the bare window $(ratio 1 instructions bare)"
fi

echo "== start-up under Xvfb ($runs runs each, interleaved, after 2 rounds to warm up)"
if [[ -n "$windows" ]]; then
  # All static, all started by wine; a persistent wine server, so that none
  # pays for starting it.
  # The prefix scripts/windows.sh made, with its fonts.
  # shellcheck source=scripts/wine-prefix.sh
  source scripts/wine-prefix.sh
  WINEPREFIX=$(wine_prefix "$PWD")
  export WINEPREFIX WINEDEBUG=-all
  wineserver -p
  trap 'kill $xvfb_pid 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
  # The loader itself, not Debian's wine script, which would stay the
  # probe's child: then the probe would measure and end the script.
  wine=$(wine_loader)
  declare -A programs=([ozone-dose]="$wine build/windows/ozone-dose.exe"
                       [floor]="$wine build/windows/cmake/floor_window.exe"
                       [faces]="$wine build/windows/cmake/floor_window.exe --designed-faces"
                       [bare]="$wine build/windows/cmake/floor_window.exe --bare")
else
  declare -A programs=([ozone-dose]=build/bench/app/ozone-dose [floor]=build/bench/bench/floor_window
                       [faces]="build/bench/bench/floor_window --designed-faces"
                       [bare]="build/bench/bench/floor_window --bare")
fi
for name in "${names[@]}"; do : >"build/bench/$name.txt"; done
for ((i = 0; i < runs + 2; i++)); do
  for name in "${names[@]}"; do
    # Each start gets a session bus of its own, which ends with it.
    read -r -a command <<<"${programs[$name]}"
    # (A root dbus-daemon warns that it may not raise its file limit.)
    # Only the probe's line: the bus's services, started on demand, write
    # to the same output.
    line=$(dbus-run-session -- build/bench/bench/startup_probe "${command[@]}" \
      2> >(grep -v 'Failed to set fd limit' >&2) | grep -E '^[0-9.]+ [0-9.]+ [0-9]+$')
    ((i >= 2)) && echo "$line" >>"build/bench/$name.txt"
  done
done
for name in "${names[@]}"; do
  file=build/bench/$name.txt
  printf '%-11s window mapped %6.1f ms (%s), first frame %6.1f ms (%s), resident %.1f MB\n' "$name" \
    "$(median 1 "$file")" "$(spread 1 "$file")" "$(median 2 "$file")" "$(spread 2 "$file")" \
    "$(median 3 "$file" 1024)"
done
for other in floor faces bare; do
  echo "ratio to the $other window (medians): window mapped $(ratio 1 txt "$other")," \
       "first frame $(ratio 2 txt "$other")"
done
