# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by windows.sh and bench.sh: the wine prefix of this checkout, in the
# cache beside the static Qt. One per checkout: a run ends the wine server of
# its prefix, which would end another checkout's programs.
wine_prefix() {
  local root=$1
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/ozone-dose/wine-$(printf '%s' "$root" | sha256sum | cut -c1-10)"
}
