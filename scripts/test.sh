#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test through CTest: the
# regular build with warnings as errors, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short libFuzzer run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Runs ctest and adds its passed tests to the total; any failure stops the script.
passed=0
run_ctest() {
  local log
  log=$(mktemp)
  ctest "$@" | tee "$log"
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${count:-0}))
}

echo "== build and tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOZONE_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
run_ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOZONE_WERROR=ON \
      -DOZONE_SANITIZE=ON -DOZONE_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null; then
  echo "== fuzzing the calculation for ${OZONE_FUZZ_SECONDS:-30} s"
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DOZONE_FUZZ=ON -DOZONE_BUILD_APP=OFF -DOZONE_BUILD_BENCH=OFF \
      -DOZONE_FUZZ_SECONDS="${OZONE_FUZZ_SECONDS:-30}" >/dev/null
  cmake --build build/fuzz -j "$jobs"
  run_ctest --test-dir build/fuzz --output-on-failure
fi

echo "tests: $passed passed, 0 failed"
