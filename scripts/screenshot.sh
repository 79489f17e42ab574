#!/usr/bin/env bash
# Starts the program under Xvfb and saves a screenshot of the screen.
# Usage: screenshot.sh BINARY OUTPUT.png [page]   (page 2 shows the second tab)
set -euo pipefail
binary=$1
output=$2
page=${3:-1}
display=:${OZONE_XVFB_DISPLAY:-97}
Xvfb "$display" -screen 0 1100x700x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb OZONE_START_PAGE=$page "$binary" &
app=$!
sleep 2
DISPLAY=$display import -window root "$output"
