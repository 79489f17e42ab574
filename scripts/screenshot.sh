#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the program under Xvfb and saves a screenshot of the screen, or of the
# program's window alone when OZONE_SHOT_WINDOW is set.
# Usage: screenshot.sh BINARY OUTPUT.png [page [keys...]]
#   page 2 shows the second tab; keys are typed with xdotool after that.
set -euo pipefail
binary=$1
output=$2
page=${3:-1}
display=:${OZONE_XVFB_DISPLAY:-97}
Xvfb "$display" -screen 0 "${OZONE_XVFB_SCREEN:-1100x700x24}" >/dev/null 2>&1 &
xvfb=$!
wm=
trap 'kill $app $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
# A window manager, where there is one, frames and activates the window as a desktop does.
if command -v openbox >/dev/null; then
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi
DISPLAY=$display QT_QPA_PLATFORM=xcb "$binary" &
app=$!
sleep 2
shift 3 2>/dev/null || shift $#
# The tab strip has the focus at start: Right shows the second page.
if [[ "$page" == 2 ]]; then DISPLAY=$display xdotool key Right; fi
for keys in "$@"; do DISPLAY=$display xdotool $keys; sleep 0.3; done
sleep 0.5
if [[ -n "${OZONE_SHOT_WINDOW:-}" ]]; then
  # Only the program's window, with its frame.
  window=$(DISPLAY=$display xdotool search --name "Calculator of Doze of Ozone" | head -n 1)
  DISPLAY=$display import -frame -window "$window" "$output"
else
  DISPLAY=$display import -window root "$output"
fi
