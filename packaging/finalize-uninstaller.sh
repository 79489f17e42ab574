#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Run by makensis on the uninstaller it has just written (finalize.nsh): pads
# it and sets its PE checksum, as signing would (pe_finalize.py); signs it
# when the release is signed (a certificate in OZONE_SIGN_PKCS12, sign.sh).
set -eu
here=$(dirname "$0")
python3 "$here/pe_finalize.py" "$1"
if [ -n "${OZONE_SIGN_PKCS12:-}" ]; then
  "$here/sign.sh" "$1"
fi
