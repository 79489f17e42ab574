# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that need a screen.

# start_xvfb SCREEN: starts Xvfb (SCREEN as 1280x1024x24) on a display number
# that it chooses itself, waits until it takes clients, and exports DISPLAY.
# The server's process id is in xvfb_pid.
start_xvfb() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  # Xvfb writes the number once it is ready.
  local _
  for _ in $(seq 600); do
    [[ -s "$number_file" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  local number
  number=$(head -n 1 "$number_file")
  rm -f "$number_file"
  if [[ -z "$number" ]]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=:$number
  export DISPLAY
}

# shellcheck disable=SC2034 # wm_pid is for the caller
# start_window_manager: starts openbox on DISPLAY, if it is installed, and
# waits until it manages the windows mapped from then on. Its process id is
# in wm_pid. Openbox names itself the window manager before it has taken in
# the windows already there, and a window mapped in between is never
# managed; its --startup command runs once that is over.
start_window_manager() {
  command -v openbox >/dev/null || return 0
  local folder
  folder=$(mktemp -d)
  openbox --startup "touch $folder/started" >/dev/null 2>&1 &
  wm_pid=$!
  local _
  for _ in $(seq 600); do
    if [[ -e "$folder/started" ]]; then
      rm -rf "$folder"
      return 0
    fi
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -rf "$folder"
  echo "openbox did not start" >&2
  return 1
}
