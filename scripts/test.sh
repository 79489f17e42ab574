#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test through CTest: the
# regular build with warnings as errors (with it the web edition and its
# tests in Chromium), the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short libFuzzer run. Every check must
# be there and run: a missing tool fails the configuration, a skipped test
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/ctest-totals.sh
source scripts/ctest-totals.sh
trap ctest_cleanup EXIT

scripts/setup.sh test
# The browser tests' Node packages, exactly as the lockfile has them.
if [[ ! -f tests/web/node_modules/.package-lock.json ||
      tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]]; then
  npm ci --prefix tests/web --no-audit --no-fund
fi
# CycloneDX's validator and the package URL reader of the bills' checks.
if [[ ! -f tests/packaging/node_modules/.package-lock.json ||
      tests/packaging/package-lock.json -nt tests/packaging/node_modules/.package-lock.json ]]; then
  npm ci --prefix tests/packaging --no-audit --no-fund
fi
jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== build and tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOZONE_WERROR=ON \
      -DOZONE_REQUIRE_ALL_CHECKS=ON >/dev/null
cmake --build build/test -j "$jobs"
run_ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOZONE_WERROR=ON \
      -DOZONE_SANITIZE=ON -DOZONE_BUILD_BENCH=OFF -DOZONE_REQUIRE_ALL_CHECKS=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== fuzzing the calculation for ${OZONE_FUZZ_SECONDS:-30} s"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOZONE_FUZZ=ON -DOZONE_BUILD_APP=OFF -DOZONE_BUILD_BENCH=OFF \
    -DOZONE_FUZZ_SECONDS="${OZONE_FUZZ_SECONDS:-30}" >/dev/null
cmake --build build/fuzz -j "$jobs"
run_ctest --test-dir build/fuzz --output-on-failure

print_totals tests
