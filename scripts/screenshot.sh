#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the program under Xvfb and saves a screenshot of the screen, or of the
# program's window alone when OZONE_SHOT_WINDOW is set. A Windows program
# (.exe) runs under wine, in the prefix that scripts/windows.sh made.
# Usage: screenshot.sh BINARY OUTPUT.png [page [keys...]]
#   page 2 shows the second tab; keys are typed with xdotool after that.
set -euo pipefail
binary=$1
output=$2
page=${3:-1}
# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
# shellcheck source=scripts/window-wait.sh
source "$(dirname "$0")/window-wait.sh"
app=
wm_pid=
trap 'kill $app $wm_pid $xvfb_pid 2>/dev/null || true' EXIT
start_xvfb "${OZONE_XVFB_SCREEN:-1100x700x24}"
# A window manager, where there is one, frames and activates the window as a desktop does.
start_window_manager
if [[ "$binary" == *.exe ]]; then
  # shellcheck source=scripts/wine-prefix.sh
  source "$(dirname "$0")/wine-prefix.sh"
  WINEPREFIX=$(wine_prefix "$(cd "$(dirname "$0")/.." && pwd)")
  export WINEPREFIX WINEDEBUG=-all
  trap 'kill $app $wm_pid $xvfb_pid 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
  wine "$binary" &
else
  QT_QPA_PLATFORM=xcb "$binary" &
fi
app=$!
window=$(wait_for_window "Calculator of Doze of Ozone" 120)
xdotool windowactivate --sync "$window" 2>/dev/null || true
shift 3 2>/dev/null || shift $#
# The tab strip has the focus at start: Right shows the second page.
if [[ "$page" == 2 ]]; then xdotool key Right; fi
for keys in "$@"; do
  read -r -a command <<<"$keys"
  xdotool "${command[@]}"
done
# What the keys changed is painted on the program's next turns of its loop.
sleep 0.5
if [[ -n "${OZONE_SHOT_WINDOW:-}" ]]; then
  # Only the program's window, with its frame.
  import -frame -window "$window" "$output"
else
  import -window root "$output"
fi
