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
# later runs find it there and skip straight to the program.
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
jobs=$(nproc)
triple=x86_64-w64-mingw32
cache=${XDG_CACHE_HOME:-$HOME/.cache}/ozone-dose
mkdir -p "$cache"

# --- The static Qt ----------------------------------------------------------

qt_package_version=$(dpkg-query -W -f='${Version}' qt6-base-dev) # e.g. 6.4.2+dfsg-10
qt_version=${qt_package_version%%+*}
qt_version=${qt_version%%-*}

# Only what the program and its tests use: Core, Gui, Widgets, Test, the
# windows platform plugin and the PNG reader, built for size. The OpenGL
# switches go together, or the windows plugin still asks for GL; wintab is
# not in Debian's source; directwrite3 fails to link in 6.4 with this set.
# Of the widgets, the program shows labels, line edits, a plain text edit,
# tabs, a scroll area and a message box: the others go, and with them what
# would link them in (the accessibility factory links every widget it knows).
# The main window, tool bar and menu bar stay: Qt 6.4's compat/removed_api.cpp
# includes their headers. The item views and the input dialog stay too: the
# Windows style plugin draws them and does not build without them.
# Nothing the program does looks up a MIME type (QIcon::addFile would, for a
# file without a suffix, with the whole MIME database), matches a regular
# expression, or draws text through FreeType (GDI's font engine is the
# windows plugin's default; FreeType only serves fontengine=freetype). The file
# system model, for file dialogs, does not build without regular expressions.
# The Fusion style is never chosen on Windows, nor is kinetic scrolling
# (QScroller) asked for, nor any of QCommonStyle's pictures shown (see
# widgets-without-style-images.patch in scripts/qt-patches/).
qt_options=(
  -DBUILD_SHARED_LIBS=OFF
  -DFEATURE_static_runtime=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DFEATURE_optimize_size=ON
  -DFEATURE_testlib=ON
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_direct2d=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_ico=OFF
  -DFEATURE_movie=OFF
  -DFEATURE_pdf=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sessionmanager=OFF
  -DFEATURE_systemtrayicon=OFF
  -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_textodfwriter=OFF
  -DFEATURE_style_stylesheet=OFF
  -DFEATURE_completer=OFF
  -DFEATURE_datetimeedit=OFF
  -DFEATURE_calendarwidget=OFF
  -DFEATURE_mdiarea=OFF
  -DFEATURE_dockwidget=OFF
  -DFEATURE_textbrowser=OFF
  -DFEATURE_graphicsview=OFF
  -DFEATURE_filedialog=OFF
  -DFEATURE_colordialog=OFF
  -DFEATURE_fontdialog=OFF
  -DFEATURE_progressdialog=OFF
  -DFEATURE_errormessage=OFF
  -DFEATURE_wizard=OFF
  -DFEATURE_fontcombobox=OFF
  -DFEATURE_keysequenceedit=OFF
  -DFEATURE_lcdnumber=OFF
  -DFEATURE_splashscreen=OFF
  -DFEATURE_dial=OFF
  -DFEATURE_commandlinkbutton=OFF
  -DFEATURE_toolbox=OFF
  -DFEATURE_undoview=OFF
  -DINPUT_opengl=no
  -DFEATURE_opengl=OFF
  -DFEATURE_opengl_dynamic=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_opengl_desktop=OFF
  -DFEATURE_directwrite3=OFF
  -DFEATURE_mimetype=OFF
  -DFEATURE_regularexpression=OFF
  -DFEATURE_filesystemmodel=OFF
  -DFEATURE_freetype=OFF
  -DFEATURE_style_fusion=OFF
  -DFEATURE_scroller=OFF
  -DQT_WIDGETS_NO_STYLE_IMAGES=ON
  # Qt 6.8 would write SPDX documents of itself into the prefix; the
  # program's own bills of materials name what of Qt is linked.
  -DQT_GENERATE_SBOM=OFF
)
# Changes to Debian's source, applied in order, from the folder of the Qt
# release line being built (scripts/qt-patches/6.4/*.patch for Qt 6.4.x),
# and the defines they look for.
qt_line=${qt_version%.*}
if [[ ! -d "$root/scripts/qt-patches/$qt_line" ]]; then
  echo "scripts/qt-patches/ has no changes for Qt $qt_line, the Qt of this machine's qt6-base-dev:" >&2
  echo "port those of another line to it" >&2
  exit 1
fi
qt_patches=("$root/scripts/qt-patches/$qt_line"/*.patch)
qt_defines="-DQT_NO_RHI_D3D11 -DQT_NO_RHI_D3D12"
qt_tag=$(cat <(printf '%s\n' "$qt_package_version" "${qt_options[@]}" "$qt_defines") "${qt_patches[@]}" |
         sha256sum | cut -c1-10)
qt_prefix=$cache/qt-$qt_version-$triple-static-$qt_tag
# A static Qt keeps its install prefix in QtCore (QLibraryInfo's prefix), and
# so in every program built with it. It is configured for this fixed prefix,
# the same on every machine, and staged into the cache: its CMake packages
# find themselves wherever they are.
qt_fixed_prefix=/opt/ozone-dose/qt-$qt_version-$triple-static

# The archive and suite that the host's Qt came from, as apt itself reports
# them: "URL suite component". The line under the installed version in
# apt-cache policy; cdrom and the dpkg status file are no archive to fetch from.
host_qt_archive() {
  apt-cache policy qt6-base-dev | awk -v version="$qt_package_version" '
    $1 == "***" { installed = ($2 == version); next }
    /^ +[0-9]+ / && installed && $2 ~ /^(https?|ftp|file):\/\// {
      split($3, where, "/"); print $2, where[1], where[2]; exit
    }
    /^ +[^ ]+ [0-9]+$/ { installed = 0 }'
}

fetch_qt_source() {
  local into=$1
  local archive suite component
  read -r archive suite component < <(host_qt_archive) || true
  if [[ -z "${archive:-}" ]]; then
    echo "apt knows no archive that has qt6-base-dev $qt_package_version" >&2
    exit 1
  fi
  # A private apt configuration for the one deb-src line: the machine's own
  # sources and lists stay as they are.
  local apt=$into/apt
  mkdir -p "$apt/parts" "$apt/lists/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite $component" \
    >"$apt/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                 -o "Dir::State::Lists=$apt/lists" -o "APT::Sandbox::User=root")
  apt-get "${options[@]}" update -qq
  (cd "$into" && apt-get "${options[@]}" source --download-only -qq "qt6-base=$qt_package_version")
  rm -rf "$into/source"
  (cd "$into" && dpkg-source --no-check -x qt6-base_*.dsc source >/dev/null)
  local patch
  for patch in "${qt_patches[@]}"; do
    patch -d "$into/source" -p1 --quiet --forward <"$patch"
  done
}

# The license texts of what a static program carries of Qt: Qt's own, those of
# the libraries bundled in the modules we build (named by each folder's
# qt_attribution.json; not those of other platforms or of the features turned
# off above), and mingw-w64's runtime.
collect_notices() {
  local source=$1 notices=$2
  rm -rf "$notices"
  mkdir -p "$notices/Qt"
  cp "$source/LICENSES/"*.txt "$notices/Qt/"
  local attribution folder name file
  while read -r attribution; do
    folder=$(dirname "$attribution")
    name=${folder#"$source/src/"}
    name=${name//\//-}
    mkdir -p "$notices/$name"
    cp "$attribution" "$notices/$name/"
    # Public-domain parts name no license file.
    { grep -o '"LicenseFile"[^"]*"[^"]*"' "$attribution" || true; } | sed 's/.*"\([^"]*\)"$/\1/' |
      while read -r file; do cp "$folder/$file" "$notices/$name/"; done
  done < <(find "$source/src/corelib" "$source/src/gui" "$source/src/widgets" "$source/src/3rdparty" \
                -name qt_attribution.json |
           grep -vE '/(xcb|wasm|android|libjpeg|libpsl|VulkanMemoryAllocator|dbus-ifaces|gradle|vulkan|opengl|freetype|pcre2|md4c)/' |
           sort)
  mkdir -p "$notices/mingw-w64"
  cp /usr/share/doc/mingw-w64-common/copyright "$notices/mingw-w64/copyright-runtime"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$notices/mingw-w64/copyright-gcc-runtime"
}

# Builds the static Qt in a work folder named by the same key as the prefix.
# An interrupted build keeps that folder and goes on where it stopped.
build_qt() {
  local work=$cache/qt-work-$qt_tag
  mkdir -p "$work"
  echo "== static Qt $qt_version for $triple (once; about 40 minutes on 2 cores)"
  if [[ ! -f "$work/.fetched" ]]; then
    fetch_qt_source "$work"
    touch "$work/.fetched"
  fi
  if [[ ! -f "$work/.configured" ]]; then
    cmake -S "$work/source" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$qt_fixed_prefix" \
      -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
      "-DCMAKE_C_FLAGS=-ffile-prefix-map=$work/=" \
      "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$work/= $qt_defines" \
      "${qt_options[@]}" >"$work/configure.log"
    touch "$work/.configured"
  fi
  cmake --build "$work/build" -j "$jobs"
  rm -rf "$work/stage" "$qt_prefix"
  DESTDIR=$work/stage cmake --install "$work/build" >/dev/null
  mv "$work/stage$qt_fixed_prefix" "$qt_prefix"
  collect_notices "$work/source" "$qt_prefix/notices"
  touch "$qt_prefix/.complete"
  rm -rf "$work"
}

[[ -f "$qt_prefix/.complete" ]] || build_qt
if [[ "${1:-}" == qt ]]; then
  echo "$qt_prefix"
  exit 0
fi

# --- The program, its tests under wine, the packages -------------------------

build=$root/build/windows/cmake
out=$root/build/windows
mkdir -p "$out"
# A signed release from an earlier run, perhaps of another commit, does not
# stay beside this run's files.
rm -rf "$out/signed"

# The program against the static Qt.
build_program() {
  local folder=$1
  shift
  cmake -S "$root" -B "$folder" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$qt_prefix" \
    -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DOZONE_QT_NOTICES="$qt_prefix/notices" "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
}

echo "== ozone-dose.exe against $qt_prefix"
if [[ "${1:-}" == build ]]; then
  build_program "$build" -DBUILD_TESTING=OFF -DOZONE_BUILD_BENCH=OFF
  exit 0
fi
build_program "$build" -DOZONE_BUILD_BENCH=ON  # and the floor window bench.sh --windows starts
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
