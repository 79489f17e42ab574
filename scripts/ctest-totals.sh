# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the test scripts: runs CTest and keeps totals over several runs.
# CTest 3.25 counts a skipped test as passed; here a test that did not run or
# was skipped is counted apart, and any such test fails the whole run.

ctest_passed=0
ctest_failed=0
ctest_skipped=0
ctest_not_run=()
# Each run's output, read for its counts; the sourcing script removes it on
# exit with ctest_cleanup.
ctest_log=$(mktemp)
ctest_cleanup() { rm -f "$ctest_log"; }

# run_ctest ARGS...: runs ctest with ARGS and adds its results to the totals.
# A run that ends without CTest's summary (no tests, a crash) counts as failed.
run_ctest() {
  local log=$ctest_log
  ctest "$@" 2>&1 | tee "$log" || true
  local summary
  summary=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' \
            "$log" | tail -n 1)
  local skipped_here
  mapfile -t skipped_here < <(sed -n '/^The following tests did not run:/,/^$/ s/^[[:space:]]*[0-9]* - //p' "$log")
  if [[ -z "$summary" ]]; then
    echo "ctest $*: no summary; counted as one failure" >&2
    ctest_failed=$((ctest_failed + 1))
    return
  fi
  local failed total
  read -r failed total <<<"$summary"
  ctest_failed=$((ctest_failed + failed))
  ctest_skipped=$((ctest_skipped + ${#skipped_here[@]}))
  ctest_passed=$((ctest_passed + total - failed - ${#skipped_here[@]}))
  ctest_not_run+=("${skipped_here[@]}")
}

# print_totals LABEL: prints the totals and what did not run; fails unless
# every test ran and passed.
print_totals() {
  if ((${#ctest_not_run[@]} > 0)); then
    echo "Tests that did not run or were skipped (each one fails the run):"
    printf '  %s\n' "${ctest_not_run[@]}"
  fi
  echo "$1: $ctest_passed passed, $ctest_failed failed, $ctest_skipped skipped"
  ((ctest_failed == 0 && ctest_skipped == 0))
}
