#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Run by makensis on the uninstaller it has just written (finalize.nsh): pads
# it and sets its PE checksum, as signing would (pe_finalize.py); signs it
# when asked to (sign, for a signed release: sign.sh).
# A copy of the result goes to COPY, the bytes the installer will hold:
# 7-Zip 25 cannot unpack the uninstaller from an installer made by NSIS 3.10
# or later that calls a plug-in, and the checks need it.
#
#   finalize-uninstaller.sh UNINSTALLER COPY [sign]
set -eu
here=$(dirname "$0")
python3 "$here/pe_finalize.py" "$1"
if [ "${3:-}" = sign ]; then
  "$here/sign.sh" --as uninstaller "$1"
fi
cp "$1" "$2"
