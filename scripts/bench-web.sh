#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmarks of the web edition, measured and printed, never asserted:
#  1. Lighthouse, mobile preset, against build/web/site served on 127.0.0.1:
#     the four category scores, LCP, total byte weight, and every audit that
#     does not pass (the report: build/web/lighthouse.json);
#  2. the site's transfer size, each file compressed, against the budget;
#  3. keystroke to result in Debian's Chromium, median and p90.
# Installs what is missing (Debian's chromium and Node, the npm packages of
# bench/web/ from its lockfile) and builds the site first.
#
#   scripts/bench-web.sh [--lighthouse-runs N] [--keystrokes N]
set -euo pipefail
cd "$(dirname "$0")/.."

lighthouse_runs=1
keystrokes=1000
while [[ $# -gt 0 ]]; do
  case "$1" in
    --lighthouse-runs) lighthouse_runs=$2; shift 2 ;;
    --keystrokes) keystrokes=$2; shift 2 ;;
    *) echo "usage: $0 [--lighthouse-runs N] [--keystrokes N]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh web-bench
# The packages as the lockfile has them, when they are not installed yet or
# the lockfile changed since.
if [[ ! -f bench/web/node_modules/.package-lock.json ||
      bench/web/package-lock.json -nt bench/web/node_modules/.package-lock.json ]]; then
  npm ci --prefix bench/web --no-audit --no-fund
fi

scripts/web.sh --build
site=$PWD/build/web/site

# Two cores shared: the load says how far to trust the times.
echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== Lighthouse (mobile preset), build/web/site on 127.0.0.1"
node bench/web/lighthouse.mjs "$site" build/web/lighthouse.json "$lighthouse_runs"
echo "   The report: build/web/lighthouse.json"
echo "== transfer"
node bench/web/transfer.mjs "$site"
echo "== keystroke to result in Chromium"
node bench/web/keystroke.mjs "$site" "$keystrokes"
