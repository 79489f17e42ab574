#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# makensis for CPack. CPack writes the installer's page file
# (NSIS.InstallOptions.ini) beside the script just before it packs, and the
# installer records that file's date: it gets the release's date first, like
# the staged files, so that two builds of one commit give the same installer.
# The finished uninstaller is copied beside the script, as Uninstall.exe
# (finalize.nsh).
set -eu
copy=
for argument in "$@"; do
  case "$argument" in
    *.nsi)
      copy=$(cd "$(dirname "$argument")" && pwd)/Uninstall.exe
      find "$(dirname "$argument")" -maxdepth 1 -type f \
        -exec touch -h -d "@${SOURCE_DATE_EPOCH:?the release date, from CPack}" {} +
      ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "$copy" ]; then
  set -- "-DOZONE_UNINSTALLER_COPY=$copy" "$@"
fi
exec makensis "-DOZONE_PACKAGING=$here" "$@"
