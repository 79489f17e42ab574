#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A whole release in one folder, with one SHA256SUMS of everything in it:
#
#   release.sh WINDOWS-BUILD OUT [--linux LINUX-BUILD] [--sign | --attach SIGS]
#
# the Windows program, zip, installer and MSI of WINDOWS-BUILD, as
# windows-release.sh makes them, with their bills and CONTENTS-SHA256SUMS;
# with --linux, the .deb and the web zip of LINUX-BUILD (linux-build.sh), with
# theirs; and SOURCE, the version, commit and date the release was built from.
#
# --sign signs the Windows files (windows-release.sh) and then SHA256SUMS:
# SHA256SUMS.p7s is a detached CMS signature of it by the same certificate,
# and SIGNER.txt names that certificate (subject, issuer, serial number and
# its SHA-256 and SHA-1 thumbprints) and is itself in SHA256SUMS. The
# signature must verify (openssl cms -verify) against the system's
# certificate authorities or those in OZONE_SIGN_CAFILE. --attach SIGS
# rebuilds a signed release: the signatures in SIGS go where --sign put them,
# and SIGS/SIGNER.txt is the release's (verify-release.sh).
#
# Made in a new folder beside OUT, which takes OUT's place only when complete:
# a failure leaves no OUT.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

windows_build=$(cd "${1:?the Windows build folder}" && pwd)
final=$(realpath -m "${2:?the folder for the release}")
shift 2
linux_build='' mode=()
while (($#)); do
  case "$1" in
    --linux) linux_build=$(cd "${2:?the Linux build folder}" && pwd); shift 2 ;;
    --sign) mode=(--sign); shift ;;
    --attach) mode=(--attach "$(cd "${2:?the folder of the signatures}" && pwd)"); shift 2 ;;
    *) echo "release.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "${mode[*]:-}" == --sign ]] ||
  unset OZONE_SIGN_PKCS12 OZONE_SIGN_PASSWORD_FILE OZONE_SIGN_TIMESTAMP_URL OZONE_SIGN_CAFILE

cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
version=$(cached "$windows_build" OZONE_VERSION)
date=$(cached "$windows_build" OZONE_SOURCE_DATE_EPOCH)

rm -rf "$final"
mkdir -p "$(dirname "$final")"
out=$(mktemp -d "$final.making.XXXXXX")
keys=
trap 'rm -rf "$out" ${keys:+"$keys"}' EXIT

"$source_dir/packaging/windows-release.sh" "$windows_build" "$out/windows" "${mode[@]}" >/dev/null
find "$out/windows" -maxdepth 1 -type f ! -name SHA256SUMS -exec mv -t "$out" {} +
rm -rf "$out/windows"

if [[ -n "$linux_build" ]]; then
  for built in "$linux_build/deb/packages" "$linux_build/web"; do
    [[ "$(cached "${built%/packages}" OZONE_VERSION)" == "$version" &&
       "$(cached "${built%/packages}" OZONE_SOURCE_DATE_EPOCH)" == "$date" ]] ||
      { echo "release.sh: $built is not of version $version, dated $date" >&2; exit 1; }
  done
  packages=("$linux_build"/deb/packages/ozone-dose_"$version"_*.deb "$linux_build/web/ozone-dose-$version-web.zip")
  for package in "${packages[@]}"; do
    [[ -f "$package" && -f "$package.cdx.json" ]] ||
      { echo "release.sh: no $package with its bill of materials" >&2; exit 1; }
    cp -p "$package" "$package.cdx.json" "$out/"
  done
fi

commit=$(git -C "$source_dir" rev-parse HEAD)
# The Debian release this was built on: a rebuild runs on the same one.
debian=$(. /etc/os-release && echo "$VERSION_CODENAME")
printf 'ozone-dose %s\ncommit %s\nSOURCE_DATE_EPOCH %s\ndebian %s\n' "$version" "$commit" "$date" "$debian" \
  >"$out/SOURCE"

case "${mode[0]:-}" in
  --sign)
    # The certificate and key out of the PKCS#12 file, in a folder only we
    # can read, gone when the script ends.
    keys=$(umask 077 && mktemp -d)
    p12=(openssl pkcs12 -in "$OZONE_SIGN_PKCS12" -passin "file:$OZONE_SIGN_PASSWORD_FILE")
    (umask 077
     "${p12[@]}" -clcerts -nokeys -out "$keys/signer.pem"
     "${p12[@]}" -nocerts -nodes -out "$keys/key.pem"
     "${p12[@]}" -cacerts -nokeys -out "$keys/chain.pem")
    certificate=(openssl x509 -in "$keys/signer.pem" -noout)
    {
      echo "The certificate that signed this release: its Windows files (Authenticode)"
      echo "and SHA256SUMS (SHA256SUMS.p7s)."
      echo "subject: $("${certificate[@]}" -subject -nameopt RFC2253 | sed 's/^subject=//')"
      echo "issuer: $("${certificate[@]}" -issuer -nameopt RFC2253 | sed 's/^issuer=//')"
      echo "serial: $("${certificate[@]}" -serial | sed 's/^serial=//')"
      echo "SHA-256 thumbprint: $("${certificate[@]}" -fingerprint -sha256 | sed 's/.*=//; s/://g')"
      echo "SHA-1 thumbprint: $("${certificate[@]}" -fingerprint -sha1 | sed 's/.*=//; s/://g')"
    } >"$out/SIGNER.txt"
    ;;
  --attach) cp "${mode[1]}/SIGNER.txt" "$out/SIGNER.txt" ;;
esac

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
   xargs -d '\n' sha256sum >SHA256SUMS)

if [[ "${mode[0]:-}" == --sign ]]; then
  openssl cms -sign -binary -md sha256 -in "$out/SHA256SUMS" -signer "$keys/signer.pem" \
    -inkey "$keys/key.pem" -certfile "$keys/chain.pem" -outform DER -out "$out/SHA256SUMS.p7s"
  # The certificate is one for signing code, which is no purpose that
  # openssl cms knows by name: any purpose, but the chain must hold.
  if ! report=$(openssl cms -verify -binary -inform DER -in "$out/SHA256SUMS.p7s" \
                  -content "$out/SHA256SUMS" -purpose any -out /dev/null \
                  ${OZONE_SIGN_CAFILE:+-CAfile "$OZONE_SIGN_CAFILE"} 2>&1); then
    echo "release.sh: the signature of SHA256SUMS does not verify:" >&2
    sed 's/^/  /' <<<"$report" >&2
    exit 1
  fi
fi

chmod 755 "$out"
mv "$out" "$final"
trap 'rm -rf ${keys:+"$keys"}' EXIT
ls "$final"
