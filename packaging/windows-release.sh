#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Windows release from a build of the program:
#
#   windows-release.sh BUILD OUT           the zip and the installer by CPack, and
#                                          the MSI, which holds the zip's files
#   windows-release.sh BUILD OUT --sign    the same, signed with Authenticode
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
# hold it; the uninstaller, the installer and the MSI are signed too. Then
# every signed file is verified, against the system's certificate authorities
# or those in the file OZONE_SIGN_CAFILE, and what the packages hold, unsigned,
# and their bills must be those of BUILD/packages, the unsigned packages that
# were tested. Without --sign every OZONE_SIGN_* variable is ignored.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

build=$(cd "${1:?the build folder}" && pwd)
final=$(realpath -m "${2:?the folder for the release}")
sign=0
case "${3:-}" in
  --sign) sign=1 ;;
  "") unset OZONE_SIGN_PKCS12 OZONE_SIGN_PASSWORD_FILE OZONE_SIGN_TIMESTAMP_URL OZONE_SIGN_CAFILE ;;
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
if ((sign)); then
  cp -p "$build/ozone-dose.exe" "$out/ozone-dose.exe"
  "$source_dir/packaging/sign.sh" "$out/ozone-dose.exe"
  cpack+=(-D "CPACK_OZONE_SIGNED_PROGRAM=$out/ozone-dose.exe")
fi
(cd "$build" && "${cpack[@]}" -G "ZIP;NSIS" -B "$out" >/dev/null)
stage=$out/msi-stage
unzip -q "$out/$name.zip" -d "$stage"
cmake -DSTAGE="$stage/$name" -DVERSION="$version" -DICON="$build/app/ozone-dose.ico" \
      -DDATE="$date" -DOUTPUT="$out/$name.msi" -P "$source_dir/packaging/build_msi.cmake" >/dev/null
rm -rf "$stage"
if ((sign)); then
  "$source_dir/packaging/sign.sh" "$out/$name.msi"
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
"${bill[@]}" "$out/$name.zip"
"${bill[@]}" --nsis "$out/$name-setup.exe"
"${bill[@]}" "$out/$name.msi"
packed=("$name.zip" "$name-setup.exe" "$name.msi")
(cd "$out" && python3 "$source_dir/packaging/contents.py" --uninstaller "$uninstaller" \
                 "${packed[@]}" >CONTENTS-SHA256SUMS)
listed=()
[[ ! -f "$out/ozone-dose.exe" ]] || listed+=(ozone-dose.exe)
for file in "${packed[@]}"; do listed+=("$file" "$file.cdx.json"); done
(cd "$out" && sha256sum "${listed[@]}" CONTENTS-SHA256SUMS >SHA256SUMS)

if ((sign)); then
  for file in "$out/ozone-dose.exe" "$uninstaller" "$out/$name-setup.exe" "$out/$name.msi"; do
    if ! report=$(osslsigncode verify ${OZONE_SIGN_CAFILE:+-CAfile "$OZONE_SIGN_CAFILE"} \
                    -in "$file" 2>&1); then
      echo "windows-release.sh: the signature of $(basename "$file") does not verify:" >&2
      sed 's/^/  /' <<<"$report" >&2
      exit 1
    fi
  done
  for file in CONTENTS-SHA256SUMS "$name.zip.cdx.json" "$name-setup.exe.cdx.json" "$name.msi.cdx.json"; do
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
