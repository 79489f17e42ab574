# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the test scripts: runs CTest and keeps totals over several runs.
# The totals come from CTest's JUnit report, one record per test with its
# status. CTest 3.25 counts a skipped test as passed in its own summary;
# here a test that did not run or was skipped is counted apart, and any such
# test fails the whole run.

ctest_passed=0
ctest_failed=0
ctest_skipped=0
ctest_not_run=()
# Each run's report, read for its counts; the sourcing script removes it on
# exit with ctest_cleanup.
ctest_report=$(mktemp)
ctest_cleanup() { rm -f "$ctest_report"; }

# run_ctest ARGS...: runs ctest with ARGS and adds its results to the totals.
# A run that leaves no report, or one without tests, counts as one failure.
run_ctest() {
  rm -f "$ctest_report"
  ctest "$@" --output-junit "$ctest_report" || true
  # One line of totals, "passed failed", then one line per test that did not
  # run: "name (why)".
  local counts=
  [[ -s "$ctest_report" ]] && counts=$(python3 - "$ctest_report" <<'EOF'
import sys
import xml.etree.ElementTree as tree

passed = failed = 0
not_run = []
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    status = case.get("status")
    if status == "run":
        passed += 1
    elif status == "fail":
        failed += 1
    else:
        skipped = case.find("skipped")
        why = skipped.get("message") if skipped is not None else status
        not_run.append(f"{case.get('name')} ({why})")
if passed + failed + len(not_run) == 0:
    sys.exit("no tests")
print(passed, failed)
print("\n".join(not_run))
EOF
  ) || counts=
  if [[ -z "$counts" ]]; then
    echo "ctest $*: no report of any test; counted as one failure" >&2
    ctest_failed=$((ctest_failed + 1))
    return
  fi
  local passed failed skipped_here
  read -r passed failed <<<"$(head -n 1 <<<"$counts")"
  mapfile -t skipped_here < <(tail -n +2 <<<"$counts" | sed '/^$/d')
  ctest_passed=$((ctest_passed + passed))
  ctest_failed=$((ctest_failed + failed))
  ctest_skipped=$((ctest_skipped + ${#skipped_here[@]}))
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
