#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The waits of scripts/window-wait.sh against an xdotool that replays a
# script of looks: a window, no window, or the X error that xdotool dies of
# when a window vanishes while it walks the tree. An error must mean "look
# again", never "found" and never "gone", and each wait must end by its
# deadline with a word on what it waited for.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/window-wait.sh
source "$here/../../scripts/window-wait.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Each call takes the next line of $work/looks (the last one repeats) and
# counts itself in $work/calls.
cat >"$work/bin/xdotool" <<'EOF'
#!/usr/bin/env bash
looks=$XDOTOOL_LOOKS
echo x >>"$looks.calls"
look=$(head -n 1 "$looks")
[[ $(wc -l <"$looks") -gt 1 ]] && sed -i 1d "$looks"
case "$look" in
  none) exit 1 ;;
  xerror)
    echo 'X Error of failed request:  BadWindow (invalid Window parameter)' >&2
    echo '  Major opcode of failed request:  15 (X_QueryTree)' >&2
    exit 1 ;;
  *) echo "$look"; exit 0 ;;
esac
EOF
chmod +x "$work/bin/xdotool"
export PATH="$work/bin:$PATH" XDOTOOL_LOOKS="$work/looks"

passed=0
failed=0
row_failed=0
fail() { echo "FAIL: $*"; row_failed=1; }
# tally: counts the row just checked.
tally() {
  if ((row_failed)); then failed=$((failed + 1)); else passed=$((passed + 1)); fi
  row_failed=0
}

# looks LOOK...: the script of looks, one a line, LOOK*N for N of them.
looks() {
  : >"$work/looks"
  : >"$work/looks.calls"
  local look
  for look in "$@"; do
    if [[ "$look" == *'*'* ]]; then
      for _ in $(seq "${look#*\*}"); do echo "${look%%\**}"; done
    else
      echo "$look"
    fi
  done >"$work/looks"
}
calls() { wc -l <"$work/looks.calls"; }

# name | looks | the wait | its status | its output | at least this many looks
rows=(
  "found after errors|xerror xerror 4194305|wait_for_window W 60|0|4194305|3"
  "found after nothing yet|none none 77|wait_for_window W 60|0|77|3"
  "never there: the deadline, and what was waited for|none|wait_for_window W 3|1|waited 3 s for a window named \"W\"|2"
  "errors only: never taken as found|xerror|wait_for_window W 10|1|waited 10 s for a window named \"W\"|10"
  "gone: ten clear looks in a row|none*10|wait_for_no_window W 60|0||10"
  "an error restarts the count|none*9 xerror none*10|wait_for_no_window W 60|0||20"
  "still there, then gone|77 77 77 none*10|wait_for_no_window W 60|0||13"
  "errors only: never taken as gone|xerror|wait_for_no_window W 10|1|waited 10 s for the window named \"W\" to go|10"
  "still there: the deadline|77|wait_for_no_window W 3|1|waited 3 s for the window named \"W\" to go|2"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name script wait want_status want_output want_calls <<<"$row"
  read -r -a script_looks <<<"$script"
  read -r -a command <<<"$wait"
  looks "${script_looks[@]}"
  status=0
  output=$("${command[@]}" 2>&1) || status=$?
  [[ $status == "$want_status" ]] || fail "$name: status $status, not $want_status"
  [[ "$output" == "$want_output" ]] || fail "$name: said [$output], not [$want_output]"
  (($(calls) >= want_calls)) || fail "$name: $(calls) looks, fewer than $want_calls"
  tally
done

# With the process's id, its end decides, whatever the looks say.
looks xerror
sleep 0.3 &
status=0
wait_for_no_window W 60 $! || status=$?
[[ $status == 0 ]] || fail "a process that ends: status $status"
tally
sleep 30 &
sleeper=$!
status=0
output=$(wait_for_no_window W 1 "$sleeper" 2>&1) || status=$?
kill "$sleeper"
[[ $status == 1 && "$output" == "waited 1 s for process $sleeper (\"W\") to end" ]] ||
  fail "a process that runs on: status $status, said [$output]"
tally

echo "$passed passed, $failed failed"
((failed == 0))
