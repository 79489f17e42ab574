#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks a release folder against a rebuild of the commit it names:
#
#   scripts/verify-release.sh RELEASE [--cafile CA] [--rebuilt WINDOWS-BUILD [LINUX-BUILD]]
#
# 1. SHA256SUMS lists every file of RELEASE and holds for each. In a signed
#    release, SHA256SUMS.p7s verifies (openssl cms) against the system's
#    certificate authorities, or those in CA, by the certificate SIGNER.txt
#    names, and so does the Authenticode signature of the program, the
#    installer and the MSI (osslsigncode).
# 2. The commit that SOURCE names is cloned from this repository (fetch it
#    first if it is not here), and the release built again from it, with
#    its own scripts: the Windows program (scripts/windows.sh build, which
#    reuses a cached static Qt) and, if RELEASE has them, the .deb and the
#    web zip (packaging/linux-build.sh). --rebuilt takes builds already made
#    instead.
# 3. A signed release's signatures are taken off its files and put into the
#    rebuilt ones where signing put them (packaging/release.sh --attach).
# 4. Every file is compared with the rebuild's, byte for byte. The one file
#    that cannot be made again, SHA256SUMS.p7s, is a signature over
#    SHA256SUMS, which is compared.
#
# Prints a line for each file, and exits 0 only if every one is equal.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

release=$(cd "${1:?the release folder}" && pwd)
shift
cafile='' windows_build='' linux_build=''
while (($#)); do
  case "$1" in
    --cafile) cafile=$(realpath "${2:?a file of certificate authorities}"); shift 2 ;;
    --rebuilt)
      windows_build=$(cd "${2:?the rebuilt Windows build folder}" && pwd)
      shift 2
      if (($#)) && [[ "$1" != --* ]]; then linux_build=$(cd "$1" && pwd); shift; fi
      ;;
    *) echo "verify-release.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

fail() { echo "verify-release.sh: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- What the release says of itself ------------------------------------------

cd "$release"
[[ -f SHA256SUMS && -f SOURCE ]] || fail "$release has no SHA256SUMS or no SOURCE: not a release folder"
sed 's/^[0-9a-f]\{64\}  //' SHA256SUMS >"$work/listed"
while read -r file; do
  grep -qxF "$file" "$work/listed" || [[ "$file" == SHA256SUMS || "$file" == SHA256SUMS.p7s ]] ||
    fail "$file is in the release but not in SHA256SUMS"
done < <(find . -maxdepth 1 -type f -printf '%P\n')
sha256sum --quiet --strict -c SHA256SUMS >"$work/sums" 2>&1 ||
  fail "SHA256SUMS does not hold:"$'\n'"$(cat "$work/sums")"
echo "SHA256SUMS: holds for all $(wc -l <"$work/listed") files it lists, and lists every file"

signed=0
if [[ -f SHA256SUMS.p7s ]]; then
  signed=1
  [[ -f SIGNER.txt ]] || fail "SHA256SUMS.p7s without SIGNER.txt"
  openssl cms -verify -binary -inform DER -in SHA256SUMS.p7s -content SHA256SUMS -purpose any \
    -signer "$work/signer.pem" -out /dev/null ${cafile:+-CAfile "$cafile"} >"$work/cms" 2>&1 ||
    fail "SHA256SUMS.p7s does not verify:"$'\n'"$(cat "$work/cms")"
  thumbprint=$(openssl x509 -in "$work/signer.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')
  serial=$(openssl x509 -in "$work/signer.pem" -noout -serial | sed 's/^serial=//')
  grep -qxF "SHA-256 thumbprint: $thumbprint" SIGNER.txt ||
    fail "SHA256SUMS.p7s is signed by the certificate $thumbprint, not the one SIGNER.txt names"
  echo "SHA256SUMS.p7s: verified, signed by $(sed -n 's/^subject: //p' SIGNER.txt), SHA-256 $thumbprint"
  for file in ozone-dose.exe ./*-setup.exe ./*.msi; do
    file=${file#./}
    osslsigncode verify ${cafile:+-CAfile "$cafile"} -in "$file" >"$work/verify" 2>&1 ||
      fail "the Authenticode signature of $file does not verify:"$'\n'"$(cat "$work/verify")"
    # The first serial number is the signer's (its "Signer's certificate").
    [[ "$(sed -n "/^Signer's certificate:/,\$ s/^\s*Serial : //p" "$work/verify" | head -n 1)" == "$serial" ]] ||
      fail "$file is signed by another certificate than SIGNER.txt names"
    echo "$file: Authenticode signature verified, by that certificate"
  done
fi

commit=$(sed -n 's/^commit //p' SOURCE)
version=$(sed -n 's/^ozone-dose //p' SOURCE)
date=$(sed -n 's/^SOURCE_DATE_EPOCH //p' SOURCE)
[[ "$commit" =~ ^[0-9a-f]{40}$ && -n "$version" && "$date" =~ ^[0-9]+$ ]] ||
  fail "SOURCE names no commit, version and date"
# The release's date, whatever this shell holds: it is in the bytes.
export SOURCE_DATE_EPOCH=$date
name=ozone-dose-$version-win64

# --- The rebuild ----------------------------------------------------------------

linux=0
if compgen -G "$release/*.deb" >/dev/null || compgen -G "$release/*-web.zip" >/dev/null; then linux=1; fi
source_dir=$here
if [[ -z "$windows_build" ]]; then
  "$here/scripts/setup.sh" release
  git -C "$here" cat-file -e "$commit^{commit}" 2>/dev/null ||
    fail "commit $commit is not in $here: fetch it first"
  echo "== rebuilding commit $commit"
  source_dir=$work/source
  git clone -q --no-checkout "$here" "$source_dir"
  git -C "$source_dir" checkout -q "$commit"
  "$source_dir/scripts/windows.sh" build >"$work/windows-build.log" 2>&1 ||
    fail "the Windows build failed:"$'\n'"$(tail -n 30 "$work/windows-build.log")"
  windows_build=$source_dir/build/windows/cmake
  if ((linux)); then
    linux_build=$work/linux
    "$source_dir/packaging/linux-build.sh" "$linux_build" >"$work/linux-build.log" 2>&1 ||
      fail "the Linux build failed:"$'\n'"$(tail -n 30 "$work/linux-build.log")"
  fi
elif ((linux)) && [[ -z "$linux_build" ]]; then
  fail "the release has a .deb or a web zip: --rebuilt needs a Linux build too"
fi
# The unsigned packages, which a signed rebuild must hold the same files as.
if [[ ! -f "$windows_build/packages/SHA256SUMS" ]]; then
  "$source_dir/packaging/windows-release.sh" "$windows_build" "$windows_build/packages" >/dev/null
fi

rebuild=("$source_dir/packaging/release.sh" "$windows_build" "$work/rebuilt")
[[ -z "$linux_build" ]] || rebuild+=(--linux "$linux_build")
if ((signed)); then
  signatures=$work/signatures
  mkdir -p "$signatures"
  for role in program:ozone-dose.exe installer:$name-setup.exe msi:$name.msi; do
    osslsigncode extract-signature -in "${role#*:}" -out "$signatures/${role%%:*}.sig" >/dev/null ||
      fail "no signature could be taken off ${role#*:}"
  done
  [[ -f "$name-uninstaller.sig" ]] || fail "a signed release without $name-uninstaller.sig"
  cp "$name-uninstaller.sig" "$signatures/uninstaller.sig"
  cp SIGNER.txt "$signatures/"
  rebuild+=(--attach "$signatures")
fi
"${rebuild[@]}" >"$work/release.log" 2>&1 ||
  fail "the rebuilt release could not be made:"$'\n'"$(tail -n 30 "$work/release.log")"

# --- File by file -------------------------------------------------------------

# why FILE: where the rebuilt FILE and the release's differ, as far as can be
# told.
why() {
  local file=$1 ours=$release/$1 theirs=$work/rebuilt/$1
  case "$file" in
    *.zip)
      # The archive's own records: names, modes, dates, sizes, order.
      if ! diff <(zipinfo -l "$theirs" | sed 1d) <(zipinfo -l "$ours" | sed 1d) >"$work/zipinfo"; then
        echo "    its records differ (rebuild <, release >):"
        grep '^[<>]' "$work/zipinfo" | head -n 10 | sed 's/^/      /'
      else
        echo "    in the bytes of a file it holds"
      fi
      ;;
    *.msi)
      local table differing=()
      mkdir -p "$work/tables/ours" "$work/tables/theirs"
      for table in $(msiinfo tables "$theirs") $(msiinfo tables "$ours"); do
        msiinfo export "$theirs" "$table" >"$work/tables/theirs/$table" 2>/dev/null || true
        msiinfo export "$ours" "$table" >"$work/tables/ours/$table" 2>/dev/null || true
        cmp -s "$work/tables/theirs/$table" "$work/tables/ours/$table" || differing+=("$table")
      done
      if ((${#differing[@]})); then
        echo "    in its tables: $(printf '%s\n' "${differing[@]}" | sort -u | xargs)"
      else
        echo "    in its streams (the files it holds, or the summary), not in a table"
      fi
      ;;
    *-setup.exe)
      echo "    the installer: its script or what it holds (CONTENTS-SHA256SUMS tells whether the"
      echo "    files it holds are the same; a byte comparison covers the script too)"
      ;;
  esac
}

echo "== every file against the rebuild of $commit"
differ=0 count=0
while read -r file; do
  count=$((count + 1))
  if [[ ! -f "$work/rebuilt/$file" ]]; then
    echo "$file: DIFFERS, the rebuild has no such file"
    differ=$((differ + 1))
  elif cmp -s "$file" "$work/rebuilt/$file"; then
    echo "$file: equal"
  else
    echo "$file: DIFFERS from the rebuild"
    why "$file"
    differ=$((differ + 1))
  fi
done < <(cat "$work/listed"; echo SHA256SUMS)
if ((signed)); then
  echo "SHA256SUMS.p7s: not rebuilt, as no signature can be; it signs SHA256SUMS, compared above"
fi
if ((differ)); then
  echo "$differ of $count files differ from the rebuild of $commit"
  exit 1
fi
echo "every download equal: all $count files are those of the rebuild of $commit"
