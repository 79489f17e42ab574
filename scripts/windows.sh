#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the Windows release here on Debian: a static Qt for x86_64-w64-mingw32
# (once, cached), then the program as one static build/windows/ozone-dose.exe,
# and runs CTest under wine: the program's tests, and the release checks, which
# make the portable zip, the NSIS installer and the MSI and try them.
#
#   scripts/windows.sh         everything
#   scripts/windows.sh --sign  everything, and then the release signed (below)
#   scripts/windows.sh qt      only the static Qt (prints its prefix)
#   scripts/windows.sh build   only the program, without its tests, in
#                              build/windows/cmake (for verify-release.sh)
#
# --sign makes the whole release once the tests have passed, signed, in
# build/windows/signed/ (packaging/release release --signing sign): the Linux
# half is built (packaging/release build-linux), the Windows files are signed
# with Authenticode (the program, the uninstaller, the installer and the
# MSI), and SHA256SUMS of everything with a CMS signature beside it. Only a
# commit is released: the work tree must have no changes, nor files git does
# not track. The certificate and its key are the PKCS#12 file in
# OZONE_SIGN_PKCS12, its password is in the file named by
# OZONE_SIGN_PASSWORD_FILE, and OZONE_SIGN_TIMESTAMP_URL, if set, names a
# time-stamp server. The signatures are verified against the system's
# certificate authorities, or those in the file OZONE_SIGN_CAFILE. These are
# read here only, and handed to the tool as options: without --sign nothing
# is signed, whatever the environment holds.
#
# The static Qt is built from Debian's own source package of the host's Qt, so
# the host's moc, rcc and uic match it. It lands in
# ${XDG_CACHE_HOME:-~/.cache}/ozone-dose/, named by Qt version and options;
# later runs find it there and skip straight to the program. The builds, the
# packages and the signing are the release tool's (packaging/release); this
# runs its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The certificate is kept for the signing step only: the tests and the
# packages they try are unsigned.
sign=()
if [[ "${1:-}" == --sign ]]; then
  shift
  # Untracked files too: a patch that no commit holds would be built in.
  python3 packaging/release check-tree || exit 2
  for variable in OZONE_SIGN_PKCS12 OZONE_SIGN_PASSWORD_FILE; do
    if [[ -z "${!variable:-}" || ! -r "${!variable}" ]]; then
      echo "--sign needs $variable to name a readable file" >&2
      exit 2
    fi
  done
  sign=(--signing sign --pkcs12 "$(realpath "$OZONE_SIGN_PKCS12")"
        --password-file "$(realpath "$OZONE_SIGN_PASSWORD_FILE")"
        ${OZONE_SIGN_TIMESTAMP_URL:+--timestamp-url "$OZONE_SIGN_TIMESTAMP_URL"}
        ${OZONE_SIGN_CAFILE:+--cafile "$(realpath "$OZONE_SIGN_CAFILE")"})
fi
unset OZONE_SIGN_PKCS12 OZONE_SIGN_PASSWORD_FILE OZONE_SIGN_TIMESTAMP_URL

if ((${#sign[@]} > 0)); then scripts/setup.sh release; else scripts/setup.sh windows; fi
tool=$root/packaging/release

# The static Qt, built once from Debian's source of the host's Qt and cached
# (packaging/ozone_release/qt.py), then the program against it.
if [[ "${1:-}" == qt ]]; then
  exec "$tool" build-qt
fi
build=$root/build/windows/cmake
out=$root/build/windows
if [[ "${1:-}" == build ]]; then
  exec "$tool" build-windows "$build" -- -DBUILD_TESTING=OFF -DOZONE_BUILD_BENCH=OFF
fi
mkdir -p "$out"
# A signed release from an earlier run, perhaps of another commit, does not
# stay beside this run's files.
rm -rf "$out/signed"
"$tool" build-windows "$build" -- -DOZONE_BUILD_BENCH=ON  # and the floor window bench.sh --windows starts
cp "$build/ozone-dose.exe" "$out/ozone-dose.exe"  # Qt gathers Windows programs at the top

# A wine prefix of its own, with the layout's face where Windows keeps fonts
# (wine does not look at the host's).
# shellcheck source=scripts/wine-prefix.sh
source "$root/scripts/wine-prefix.sh"
WINEPREFIX=$(wine_prefix "$root")
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Qt logs to the debugger channel when it sees no console; wine passes on
# WINE-prefixed variables without the prefix, and no QT_ ones.
export WINEQT_FORCE_STDERR_LOGGING=1
# A wine server left running by an interrupted run still draws on that run's
# display, which is gone: end it, so that this run's programs get a new one.
wineserver -k 2>/dev/null || true
wineserver --wait
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "== wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
cp -u /usr/share/fonts/truetype/liberation/LiberationSans-*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The tests need a display for the real windows platform: a private Xvfb on
# a display number it chooses itself.
cleanup() {
  if [[ -n "${xvfb:-}" ]]; then kill "$xvfb" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if declare -F ctest_cleanup >/dev/null; then ctest_cleanup; fi
}
trap cleanup EXIT
if [[ -z "${OZONE_WINDOWS_DISPLAY:-}" ]]; then
  # shellcheck source=scripts/xvfb.sh
  source "$root/scripts/xvfb.sh"
  start_xvfb 1280x1024x24
  xvfb=$xvfb_pid
else
  export DISPLAY=$OZONE_WINDOWS_DISPLAY
fi

echo "== tests under wine, and the release checks"
# The installers are tried in copies of the prefix (packaging/check_windows.sh).
# shellcheck source=scripts/ctest-totals.sh
source "$root/scripts/ctest-totals.sh"
run_ctest --test-dir "$build" --output-on-failure --timeout 600

echo
echo "$out/ozone-dose.exe"
version=$(sed -n 's/^OZONE_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
name=ozone-dose-$version-win64
released=(ozone-dose.exe.cdx.json "$name.zip" "$name-setup.exe" "$name.msi" "$name.zip.cdx.json"
          "$name-setup.exe.cdx.json" "$name.msi.cdx.json" CONTENTS-SHA256SUMS SHA256SUMS)
for file in "${released[@]}"; do
  if [[ -f "$build/packages/$file" ]]; then
    cp "$build/packages/$file" "$out/"
    echo "$out/$file"
  fi
done
print_totals wine

if ((${#sign[@]} > 0)); then
  echo
  echo "== the release, signed, in $out/signed"
  packaging/release build-linux "$out/linux" >/dev/null
  # Made in a folder of its own and moved into place only once every check
  # has passed: a failure leaves no signed folder. The release step verifies
  # every signature, the uninstaller's and that of SHA256SUMS too, and that
  # the packages hold what the tested ones hold.
  packaging/release release "$build" "$out/signed" --linux "$out/linux" "${sign[@]}" >/dev/null
  cd "$out/signed"
  for file in ozone-dose.exe "$name-setup.exe" "$name.msi"; do
    echo "-- osslsigncode verify $file"
    osslsigncode verify ${OZONE_SIGN_CAFILE:+-CAfile "$OZONE_SIGN_CAFILE"} -in "$file" 2>&1 |
      grep -E '^(Message digest algorithm|Signature verification|Number of verified|Timestamp)|^\s+(Subject|Issuer|Signing time)' |
      sed 's/^\s*//' | awk '!seen[$0]++'
  done
  echo "-- openssl cms -verify SHA256SUMS.p7s"
  openssl cms -verify -binary -inform DER -in SHA256SUMS.p7s -content SHA256SUMS -purpose any \
    -out /dev/null ${OZONE_SIGN_CAFILE:+-CAfile "$OZONE_SIGN_CAFILE"}
  cat SIGNER.txt
  sha256sum -c SHA256SUMS
fi
