#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Windows release from a build of the program:
#
#   windows-release.sh BUILD OUT                   the program, the zip and the installer
#                                                  by CPack, and the MSI, which holds the
#                                                  zip's files
#   windows-release.sh BUILD OUT --sign            the same, signed with Authenticode
#   windows-release.sh BUILD OUT --attach SIGS     the same, with the signatures in the
#                                                  folder SIGS put where --sign puts its own
#
# Into OUT, with each package's bill of materials (sbom.py), the unsigned
# sums of the files they hold (contents.py), and SHA256SUMS of them all. The
# release is made in a new folder beside OUT and takes OUT's place only once
# it is complete and, signed, has passed its checks: a failure leaves no OUT,
# not even an earlier one.
#
# --sign is the only way to sign. The certificate and its key are the PKCS#12
# file in OZONE_SIGN_PKCS12, its password is in the file OZONE_SIGN_PASSWORD_FILE,
# and OZONE_SIGN_TIMESTAMP_URL may name a time-stamp server (sign.sh). The
# program is signed first, and OUT gets it; the zip, the installer and the MSI
# hold it; the uninstaller, the installer and the MSI are signed too, and OUT
# gets the uninstaller's signature (NAME-uninstaller.sig), which is inside the
# installer. Then every signed file is verified, against the system's
# certificate authorities or those in the file OZONE_SIGN_CAFILE, and what the
# packages hold, unsigned, and their bills must be those of BUILD/packages, the
# unsigned packages that were tested. Without --sign every OZONE_SIGN_*
# variable is ignored.
#
# --attach makes a rebuild of a signed release: SIGS holds program.sig,
# uninstaller.sig, installer.sig and msi.sig, as osslsigncode
# extract-signature takes them off the release's files (verify-release.sh).
# No key is used, and whether the signatures verify is the caller's to check.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

build=$(cd "${1:?the build folder}" && pwd)
final=$(realpath -m "${2:?the folder for the release}")
sign=0 attach=0
case "${3:-}" in
  --sign) sign=1; unset OZONE_SIGN_ATTACH ;;
  --attach)
    sign=1 attach=1
    OZONE_SIGN_ATTACH=$(cd "${4:?the folder of the signatures to attach}" && pwd)
    export OZONE_SIGN_ATTACH
    unset OZONE_SIGN_PKCS12 OZONE_SIGN_PASSWORD_FILE OZONE_SIGN_TIMESTAMP_URL OZONE_SIGN_CAFILE
    ;;
  "")
    unset OZONE_SIGN_PKCS12 OZONE_SIGN_PASSWORD_FILE OZONE_SIGN_TIMESTAMP_URL OZONE_SIGN_CAFILE \
          OZONE_SIGN_ATTACH
    ;;
  *) echo "windows-release.sh: unknown option $3" >&2; exit 2 ;;
esac

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached OZONE_VERSION)
date=$(cached OZONE_SOURCE_DATE_EPOCH)
name=ozone-dose-$version-win64

rm -rf "$final"
mkdir -p "$(dirname "$final")"
out=$(mktemp -d "$final.making.XXXXXX")
trap 'rm -rf "$out"' EXIT

cpack=(cpack)
cp -p "$build/ozone-dose.exe" "$out/ozone-dose.exe"
if ((sign)); then
  "$source_dir/packaging/sign.sh" --as program "$out/ozone-dose.exe"
  cpack+=(-D "CPACK_OZONE_SIGNED_PROGRAM=$out/ozone-dose.exe")
fi
(cd "$build" && "${cpack[@]}" -G "ZIP;NSIS" -B "$out" >/dev/null)
stage=$out/msi-stage
unzip -q "$out/$name.zip" -d "$stage"
cmake -DSTAGE="$stage/$name" -DVERSION="$version" -DICON="$build/app/ozone-dose.ico" \
      -DDATE="$date" -DOUTPUT="$out/$name.msi" -P "$source_dir/packaging/build_msi.cmake" >/dev/null
rm -rf "$stage"
if ((sign)); then
  "$source_dir/packaging/sign.sh" --as msi "$out/$name.msi"
fi

# The uninstaller that makensis packed, as finalize-uninstaller.sh copied it
# into CPack's work folder.
uninstaller=$(find "$out/_CPack_Packages" -path '*/NSIS/Uninstall.exe')
if [[ -z "$uninstaller" || $(wc -l <<<"$uninstaller") != 1 ]]; then
  echo "windows-release.sh: no single copy of the uninstaller in CPack's work folder" >&2
  exit 1
fi

bill=(python3 "$source_dir/packaging/sbom.py" windows --version "$version" --date "$date"
      --boost "$(cached OZONE_BOOST_VERSION_HEADER)" --map "$build/app/ozone-dose.map"
      --qt-prefix "$(cached CMAKE_PREFIX_PATH)" --build "$build")
"${bill[@]}" "$out/ozone-dose.exe"
"${bill[@]}" "$out/$name.zip"
"${bill[@]}" --nsis "$out/$name-setup.exe"
"${bill[@]}" "$out/$name.msi"
packed=("$name.zip" "$name-setup.exe" "$name.msi")
(cd "$out" && python3 "$source_dir/packaging/contents.py" --uninstaller "$uninstaller" \
                 "${packed[@]}" >CONTENTS-SHA256SUMS)
listed=(ozone-dose.exe ozone-dose.exe.cdx.json)
for file in "${packed[@]}"; do listed+=("$file" "$file.cdx.json"); done
if ((sign)); then
  osslsigncode extract-signature -in "$uninstaller" -out "$out/$name-uninstaller.sig" >/dev/null
  listed+=("$name-uninstaller.sig")
fi
(cd "$out" && sha256sum "${listed[@]}" CONTENTS-SHA256SUMS >SHA256SUMS)

if ((sign && !attach)); then
  for file in "$out/ozone-dose.exe" "$uninstaller" "$out/$name-setup.exe" "$out/$name.msi"; do
    if ! report=$(osslsigncode verify ${OZONE_SIGN_CAFILE:+-CAfile "$OZONE_SIGN_CAFILE"} \
                    -in "$file" 2>&1); then
      echo "windows-release.sh: the signature of $(basename "$file") does not verify:" >&2
      sed 's/^/  /' <<<"$report" >&2
      exit 1
    fi
  done
fi
if ((sign)); then
  for file in CONTENTS-SHA256SUMS ozone-dose.exe.cdx.json "$name.zip.cdx.json" "$name-setup.exe.cdx.json" "$name.msi.cdx.json"; do
    if ! cmp -s "$out/$file" "$build/packages/$file"; then
      echo "windows-release.sh: $file of the signed release is not that of $build/packages," \
           "the unsigned packages that were tested" >&2
      exit 1
    fi
  done
fi

chmod 755 "$out"
mv "$out" "$final"
trap - EXIT
ls "$final"
