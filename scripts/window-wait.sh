# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that wait for a program's window on an X display:
# the Windows release checks and scripts/screenshot.sh.
#
# `xdotool search --sync` walks the window tree, and when a window vanishes
# during the walk (as wine's short-lived windows do while a program starts)
# Xlib's default handler ends xdotool with "X Error of failed request" and
# exit status 1, the same status as "nothing found". So each look here runs
# one plain search and tells the three outcomes apart by what it printed: a
# window, no window, or an error, which only ever means "look again".

# One look for a visible window named NAME. Prints its id; returns 0 when
# one was found, 1 when there is certainly none, 2 when the look failed.
look_for_window() {
  local said status=0
  # Both streams together: a window's id is a number, and an error is words.
  said=$(xdotool search --onlyvisible --name "$1" 2>&1) || status=$?
  if [[ "$said" == *'X Error'* ]]; then
    return 2
  fi
  if [[ $status -eq 0 && "$said" =~ ^([0-9]+) ]]; then
    echo "${BASH_REMATCH[1]}"
    return 0
  fi
  # Nothing found is status 1 and silence; anything else is a failed look.
  [[ $status -eq 1 && -z "$said" ]] && return 1
  return 2
}

# wait_for_window NAME SECONDS: waits until a visible window named NAME is
# there, and prints its id. When the deadline passes, says what it waited
# for on standard error and returns 1.
wait_for_window() {
  local name=$1 seconds=$2 end id
  end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    if id=$(look_for_window "$name"); then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "waited ${seconds} s for a window named \"$name\"" >&2
  return 1
}

# wait_for_no_window NAME SECONDS [PID]: waits until the program is gone.
# With PID, that process's end decides; without, ten looks in a row, a tenth
# of a second apart, that find no window named NAME (a failed look starts
# the count again). When the deadline passes, says so and returns 1.
wait_for_no_window() {
  local name=$1 seconds=$2 pid=${3:-} end clear=0 status
  end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    if [[ -n "$pid" ]]; then
      kill -0 "$pid" 2>/dev/null || return 0
    else
      status=0
      look_for_window "$name" >/dev/null || status=$?
      if ((status == 1)); then
        clear=$((clear + 1))
        ((clear >= 10)) && return 0
      else
        clear=0
      fi
    fi
    sleep 0.1
  done
  if [[ -n "$pid" ]]; then
    echo "waited ${seconds} s for process $pid (\"$name\") to end" >&2
  else
    echo "waited ${seconds} s for the window named \"$name\" to go" >&2
  fi
  return 1
}
