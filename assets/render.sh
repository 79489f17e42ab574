#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the illustrations and the icon from their SVG sources (needs
# rsvg-convert from librsvg2-bin and the Liberation fonts).
set -euo pipefail
cd "$(dirname "$0")"
for name in diagram-continued diagram-stopped; do
  rsvg-convert -w 240 -h 247 -b white "src/$name.svg" -o "$name.png"
  rsvg-convert -w 480 -h 494 -b white "src/$name.svg" -o "$name@2x.png"
done
mkdir -p icons
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" src/ozone-dose.svg -o "icons/ozone-dose-$size.png"
done
cp src/ozone-dose.svg icons/ozone-dose.svg
