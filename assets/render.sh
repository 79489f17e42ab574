#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the illustrations and the icon from their SVG sources (needs
# rsvg-convert from librsvg2-bin, pngquant and the Liberation fonts).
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
# The web edition's icons, the maskable one with its background to the edges;
# quantised, since every visitor downloads them.
for size in 192 512; do
  rsvg-convert -w "$size" -h "$size" src/ozone-dose.svg -o "icons/ozone-dose-$size.png"
done
(cd src && rsvg-convert -w 512 -h 512 ozone-dose-maskable.svg -o ../icons/ozone-dose-maskable-512.png)
for icon in icons/ozone-dose-192.png icons/ozone-dose-512.png icons/ozone-dose-maskable-512.png; do
  pngquant --speed 1 --strip --force --output "$icon" "$icon"
done
