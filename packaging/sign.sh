#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Signs Windows files in place with Authenticode (osslsigncode), SHA-256:
#
#   OZONE_SIGN_PKCS12=release.p12 OZONE_SIGN_PASSWORD_FILE=password \
#   [OZONE_SIGN_TIMESTAMP_URL=http://tsa.example/] sign.sh [--as NAME] FILE...
#
# The certificate and its key come from the PKCS#12 file; its password is
# read from a file, so that it is on no command line. With a time-stamp
# server, each signature is counter-signed with the time (RFC 3161), and stays
# valid after the certificate expires.
#
# With OZONE_SIGN_ATTACH set to a folder, no key is used: each file gets the
# signature that folder holds for it, NAME.sig (NAME is the file's role:
# program, uninstaller, installer or msi), as osslsigncode extract-signature
# took it off a signed release. That is how a rebuild is given a release's
# signatures (verify-release.sh).
set -eu
name=
if [ "${1:-}" = --as ]; then
  name=$2
  shift 2
fi
if [ -z "${OZONE_SIGN_ATTACH:-}" ]; then
  : "${OZONE_SIGN_PKCS12:?the PKCS#12 file with the signing certificate and key}"
  : "${OZONE_SIGN_PASSWORD_FILE:?the file holding the PKCS#12 file's password}"
  for file in "$OZONE_SIGN_PKCS12" "$OZONE_SIGN_PASSWORD_FILE"; do
    [ -r "$file" ] || { echo "sign.sh: cannot read $file" >&2; exit 1; }
  done
fi
for file in "$@"; do
  signed=$file.signing
  rm -f "$signed"
  if [ -n "${OZONE_SIGN_ATTACH:-}" ]; then
    signature=$OZONE_SIGN_ATTACH/${name:?the role of $file, for its signature}.sig
    [ -r "$signature" ] || { echo "sign.sh: no signature $signature" >&2; exit 1; }
    # attach-signature then verifies against the system's authorities, which
    # need not know the release's; whether the bytes are right is for the
    # caller to compare.
    osslsigncode attach-signature -sigin "$signature" -in "$file" -out "$signed" >/dev/null 2>&1 || true
    if [ ! -s "$signed" ]; then
      rm -f "$signed"
      echo "sign.sh: could not attach $signature to $file" >&2
      exit 1
    fi
  # shellcheck disable=SC2086 # the time-stamp option is one word or none
  elif ! osslsigncode sign -pkcs12 "$OZONE_SIGN_PKCS12" -readpass "$OZONE_SIGN_PASSWORD_FILE" \
         -h sha256 -n "Ozone Dose Calculator" \
         ${OZONE_SIGN_TIMESTAMP_URL:+-ts "$OZONE_SIGN_TIMESTAMP_URL"} \
         -in "$file" -out "$signed" >/dev/null; then
    rm -f "$signed"
    echo "sign.sh: could not sign $file" >&2
    exit 1
  fi
  chmod --reference="$file" "$signed"  # osslsigncode writes its output 0644
  mv "$signed" "$file"
done
