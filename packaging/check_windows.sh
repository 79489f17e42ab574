#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Windows build's release checks, as CTest runs them (packaging/windows.cmake):
#
#   check_windows.sh packages BUILD                 the zip, the NSIS installer and the MSI,
#                                                   with SHA256SUMS, in BUILD/packages
#   check_windows.sh rebuild BUILD FOLDER [ARGS]    the program built again in FOLDER, as
#                                                   BUILD was but without tests and with
#                                                   ARGS, and its packages
#   check_windows.sh rebuild_elsewhere BUILD FOLDER the same with a copy of BUILD's Qt in
#                                                   FOLDER.qt
#   check_windows.sh installer BUILD                silent install, then uninstall
#   check_windows.sh upgrade nsis|msi BUILD LATER   LATER's version installed over BUILD's,
#                                                   the MSI's downgrade refused, removal
#   check_windows.sh one_installer BUILD            neither installer installs beside the other
#   check_windows.sh reproducible BUILD AGAIN       the same program and packages, byte for byte
#   check_windows.sh no_build_paths BUILD           no folder of this machine in the program
#                                                   and packages, nor in what they hold
#   check_windows.sh sizes BUILD                    the program and the installer within
#                                                   what a download should weigh
#   check_windows.sh sbom BUILD                     the packages' bills of materials, against
#                                                   the schema and the program's link map
#   check_windows.sh signing BUILD                  a release signed with a throwaway
#                                                   certificate: verified, stripped back to
#                                                   BUILD's bytes, installed and run
#   check_windows.sh verify_release BUILD           verify-release.sh finds such a release
#                                                   equal to BUILD, and changed ones not
#
# The installers run under wine, in WINEPREFIX's copy that each check makes
# for itself and removes: nothing a check installs, or leaves behind when it
# fails, reaches the next one. They need the X display in DISPLAY.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The release tool makes the packages and signs; the signing checks make
# their own keys.
tool=$source_dir/packaging/release

# shellcheck source=scripts/window-wait.sh
source "$source_dir/scripts/window-wait.sh"

# on_exit COMMAND: COMMAND is run however the script ends, before those
# given earlier.
undo=()
on_exit() { undo=("$1" "${undo[@]}"); }
run_undo() {
  local step
  for step in "${undo[@]}"; do eval "$step"; done
}
trap run_undo EXIT

# cached FOLDER NAME: a value from a build folder's CMake cache.
cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# packed_uninstaller OUT: the uninstaller that makensis packed into OUT's
# installer, as the release tool copied it into CPack's work folder.
packed_uninstaller() {
  local found
  found=$(find "$1/_CPack_Packages" -path '*/NSIS/Uninstall.exe')
  [[ -n "$found" && $(wc -l <<<"$found") == 1 ]] ||
    { echo "no single uninstaller copy in $1/_CPack_Packages" >&2; return 1; }
  echo "$found"
}

# packages FOLDER [OUT]: FOLDER's release, unsigned, into OUT (FOLDER/packages),
# as it is released (packaging/release package).
packages() {
  "$tool" package "$1" "${2:-$1/packages}" >/dev/null
}

# rebuild BUILD FOLDER [ARGS]: configured with BUILD's toolchain, Qt and flags.
# With QT_ELSEWHERE set, with the Qt that BUILD used found there instead.
rebuild() {
  local build=$1 folder=$2
  shift 2
  local qt name value arguments=()
  qt=$(cached "$build" CMAKE_PREFIX_PATH)
  for name in CMAKE_TOOLCHAIN_FILE CMAKE_FIND_ROOT_PATH CMAKE_PREFIX_PATH QT_HOST_PATH \
              QT_HOST_PATH_CMAKE_DIR CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS_RELEASE OZONE_QT_NOTICES; do
    value=$(cached "$build" "$name")
    if [[ -n "${QT_ELSEWHERE:-}" ]]; then value=${value//"$qt"/"$QT_ELSEWHERE"}; fi
    arguments+=("-D$name=$value")
  done
  rm -rf "$folder"
  cmake -S "$source_dir" -B "$folder" -G Ninja "${arguments[@]}" \
        -DBUILD_TESTING=OFF -DOZONE_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$folder"
  packages "$folder"
}

# rebuild_elsewhere BUILD FOLDER: the Qt is copied (hard links where the file
# system has them: nothing writes to it) to a folder of another name and
# depth, so that a path of the Qt reaching the bytes shows.
rebuild_elsewhere() {
  local build=$1 folder=$2 qt
  qt=$(cached "$build" CMAKE_PREFIX_PATH)
  local copy=$folder.qt/qt/in/another/place
  rm -rf "$folder.qt"
  mkdir -p "$(dirname "$copy")"
  cp -al "$qt" "$copy" 2>/dev/null || { rm -rf "$copy"; cp -a "$qt" "$copy"; }
  QT_ELSEWHERE=$copy rebuild "$build" "$folder"
  rm -rf "$folder.qt"
}

# --- Under wine ---------------------------------------------------------------

private_prefix() {
  : "${WINEPREFIX:?the wine prefix to copy}" "${DISPLAY:?an X display}"
  # Its wine server writes the registry out when it ends.
  wineserver -k 2>/dev/null || true
  wineserver --wait 2>/dev/null || true
  local prefix
  prefix=$(mktemp -d)
  cp -a "$WINEPREFIX/." "$prefix/"
  export WINEPREFIX=$prefix
  # shellcheck disable=SC2016 # expanded when it runs
  on_exit 'wineserver -k 2>/dev/null || true; wineserver --wait 2>/dev/null || true; rm -rf "$WINEPREFIX"'
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
program_files() { echo "$WINEPREFIX/drive_c/Program Files/Ozone Dose Calculator"; }
# The Apps & features entries of the program, as "version" lines.
entries() {
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { name = ""; version = "" }
    /DisplayName +REG_SZ +Ozone Dose Calculator$/ { name = 1 }
    /DisplayVersion +REG_SZ/ { version = $3 }
    name && version { print version; name = ""; version = "" }'
}
shortcut() { find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Ozone Dose Calculator.lnk' | head -n 1; }
nothing_left() {
  [[ ! -e "$(program_files)" ]] || { echo "  left: $(program_files)"; return 1; }
  [[ -z "$(entries)" ]] || { echo "  left: the Apps & features entry"; return 1; }
  [[ -z "$(shortcut)" ]] || { echo "  left: the Start-menu shortcut"; return 1; }
  ! wine reg query 'HKLM\Software\Ozone Dose Calculator' >/dev/null 2>&1 || { echo "  left: its registry key"; return 1; }
}
# NSIS's uninstaller copies itself away and returns at once: a minute for it
# to finish its work.
until_nothing_left() {
  for _ in $(seq 120); do nothing_left >/dev/null && return 0; sleep 0.5; done
  nothing_left
}
# Starts the program from its Start-menu shortcut, waits for its window and
# closes it.
starts_from_shortcut() {
  local link
  link=$(shortcut)
  [[ -n "$link" ]] || { echo "  no Start-menu shortcut"; return 1; }
  wine start "$(winepath -w "$link")" >/dev/null 2>&1
  if ! wait_for_window "Calculator of Doze of Ozone" 120 >/dev/null; then
    echo "  the shortcut did not start the program"
    return 1
  fi
  wine taskkill /im ozone-dose.exe >/dev/null 2>&1
  if ! wait_for_no_window "Calculator of Doze of Ozone" 30; then
    echo "  the program did not close"
    return 1
  fi
}
# installed_alone VERSION PROGRAM: one Apps & features entry, of VERSION,
# the program is PROGRAM's bytes, and it starts from its shortcut.
installed_alone() {
  local found
  found=$(entries)
  [[ "$found" == "$1" ]] || { echo "  Apps & features: [${found//$'\n'/, }], not one entry $1"; return 1; }
  cmp -s "$(program_files)/ozone-dose.exe" "$2" || { echo "  the program is not version $1's"; return 1; }
  starts_from_shortcut
}

setup_of() { echo "$1/packages/ozone-dose-$(cached "$1" OZONE_VERSION)-win64-setup.exe"; }
msi_of() { winepath -w "$1/packages/ozone-dose-$(cached "$1" OZONE_VERSION)-win64.msi"; }

# The installer as a user's silent install runs it, into a folder of their
# choice, then its uninstaller.
installer() {
  local build=$1
  local folder='C:\ozone-dose-install-check'
  local unix_folder=$WINEPREFIX/drive_c/ozone-dose-install-check
  local key="$uninstall_key\\OzoneDoseCalculator"
  wine "$(setup_of "$build")" /S "/D=$folder" || { echo "  the installer failed"; return 1; }
  local file
  for file in ozone-dose.exe Uninstall.exe LICENSE.txt README.txt notices; do
    [[ -e "$unix_folder/$file" ]] || { echo "  not installed: $file"; return 1; }
  done
  wine reg query "$key" /v UninstallString 2>/dev/null | grep -qi 'Uninstall.exe' ||
    { echo "  no Apps & features entry"; return 1; }
  [[ -n "$(shortcut)" ]] || { echo "  no Start-menu shortcut"; return 1; }
  wine "$unix_folder/Uninstall.exe" /S || { echo "  the uninstaller failed"; return 1; }
  for _ in $(seq 60); do
    if [[ ! -e "$unix_folder/ozone-dose.exe" && ! -e "$unix_folder/Uninstall.exe" ]] &&
       ! wine reg query "$key" >/dev/null 2>&1 && [[ -z "$(shortcut)" ]]; then
      return 0
    fi
    sleep 1
  done
  echo "  the uninstaller left the program, its entry or its shortcut"
  return 1
}

upgrade() {
  local kind=$1 build=$2 later=$3
  local version later_version
  version=$(cached "$build" OZONE_VERSION)
  later_version=$(cached "$later" OZONE_VERSION)
  echo "$kind: $version, then $later_version over it, then removed"
  if [[ "$kind" == nsis ]]; then
    wine "$(setup_of "$build")" /S || { echo "  installing $version failed"; return 1; }
    wine "$(setup_of "$later")" /S || { echo "  installing $later_version over it failed"; return 1; }
    installed_alone "$later_version" "$later/ozone-dose.exe" || return 1
    wine "$(program_files)/Uninstall.exe" /S || { echo "  the uninstaller failed"; return 1; }
  else
    wine msiexec /i "$(msi_of "$build")" /qn || { echo "  installing $version failed"; return 1; }
    wine msiexec /i "$(msi_of "$later")" /qn || { echo "  installing $later_version over it failed"; return 1; }
    installed_alone "$later_version" "$later/ozone-dose.exe" || return 1
    # The earlier version over the later one is refused (exit code 1603,
    # which wine's exit status keeps as 1603 mod 256) and changes nothing.
    if wine msiexec /i "$(msi_of "$build")" /qn; then
      echo "  the earlier version was installed over the later one"
      return 1
    fi
    installed_alone "$later_version" "$later/ozone-dose.exe" || return 1
    wine msiexec /x "$(msi_of "$later")" /qn || { echo "  removing it failed"; return 1; }
  fi
  until_nothing_left
}

# Each installer, with the other's installation there: it refuses, says
# which to remove first, and changes nothing; the other one's removal then
# leaves nothing.
one_installer() {
  local build=$1 version status log
  version=$(cached "$build" OZONE_VERSION)
  log=$WINEPREFIX/drive_c/msi-refusal.log

  echo "the MSI installed, then the NSIS installer"
  wine msiexec /i "$(msi_of "$build")" /qn || { echo "  installing the MSI failed"; return 1; }
  status=0
  wine "$(setup_of "$build")" /S || status=$?
  [[ "$status" == 2 ]] || { echo "  the NSIS installer ended with $status, not 2 (refused)"; return 1; }
  [[ ! -e "$(program_files)/Uninstall.exe" ]] || { echo "  the NSIS installer installed"; return 1; }
  installed_alone "$version" "$build/ozone-dose.exe" || return 1
  wine msiexec /x "$(msi_of "$build")" /qn || { echo "  removing the MSI failed"; return 1; }
  until_nothing_left || return 1

  echo "the NSIS installer's installation, then the MSI"
  wine "$(setup_of "$build")" /S || { echo "  the NSIS installer failed"; return 1; }
  installed_alone "$version" "$build/ozone-dose.exe" || return 1
  status=0
  wine msiexec /i "$(msi_of "$build")" /qn /l*v "$(winepath -w "$log")" || status=$?
  # ERROR_INSTALL_FAILURE, 1603, as wine's exit status keeps it (mod 256).
  [[ "$status" == $((1603 % 256)) ]] || { echo "  msiexec ended with $status, not 1603 (refused)"; return 1; }
  # Refused by its launch condition on the NSIS installer's entry, not for
  # another reason. (wine's msiexec logs no text of a launch condition in a
  # quiet install, so the message itself is not seen here.)
  local refusal
  refusal=$(tr -d '\0\r' <"$log")
  grep -q '^Property(S): NSIS_INSTALLED = .*Uninstall\.exe' <<<"$refusal" ||
    { echo "  the MSI did not find the NSIS installer's entry"; return 1; }
  grep -q 'Action ended .*: LaunchConditions\. Return value [^1]' <<<"$refusal" ||
    { echo "  the MSI's launch conditions did not refuse it"; return 1; }
  installed_alone "$version" "$build/ozone-dose.exe" || return 1
  wine "$(program_files)/Uninstall.exe" /S || { echo "  the uninstaller failed"; return 1; }
  until_nothing_left
}

# A certificate authority made for the check, and a code-signing certificate
# from it, in FOLDER: ca.crt, signer.p12 and its password in the file password,
# readable by their owner only.
throwaway_signer() {
  local folder=$1
  (
    umask 077
    mkdir -p "$folder"
    cd "$folder"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
      -subj "/CN=Ozone Dose Calculator throwaway CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
      -subj "/CN=Ozone Dose Calculator throwaway signer" 2>/dev/null
    printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
      extendedKeyUsage=codeSigning >signer.ext
    openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile signer.ext -out signer.crt 2>/dev/null
    openssl rand -hex 16 >password
    openssl pkcs12 -export -in signer.crt -inkey signer.key -certfile ca.crt \
      -passout file:password -out signer.p12
    rm signer.key signer.csr
  )
}

# verified CA WORK FILE...: each file's signature holds against CA; files
# are named from WORK on.
verified() {
  local ca=$1 work=$2 file
  shift 2
  for file in "$@"; do
    if ! osslsigncode verify -CAfile "$ca" -in "$file" >"$file.verify" 2>&1; then
      echo "  osslsigncode verify refused ${file#"$work/"}:"
      sed 's/^/    /' "$file.verify"
      return 1
    fi
    echo "  ${file#"$work/"}: SHA-256, verified"
    rm "$file.verify"
  done
}

# signing BUILD: the release signed with a throwaway certificate (as
# "windows.sh --sign" signs with a real one). Every file a user runs is
# signed and verifies against the throwaway authority, and only against it;
# the signed program without its signature, and the signed uninstaller
# without its, are BUILD's unsigned bytes; the files inside the packages,
# unsigned, and the bills of materials are those of BUILD's unsigned
# packages. A signature time-stamped by a local time-stamp authority
# verifies with its time stamp. Then the signed installer and the signed MSI
# install, and the signed program they installed starts.
signing() {
  local build=$1 version work
  version=$(cached "$build" OZONE_VERSION)
  work=$build/release-checks/signing
  local name=ozone-dose-$version-win64 signed=$work/signed
  rm -rf "$work"
  mkdir -p "$work"
  # The keys live in a private folder that goes, with the time-stamp
  # server, however the check ends.
  keys=$(mktemp -d)
  server=
  # shellcheck disable=SC2016 # expanded when it runs
  on_exit 'if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$keys"'
  throwaway_signer "$keys/key"
  throwaway_signer "$keys/other"
  local release=("$tool" package "$build")
  local material=(--signing sign --pkcs12 "$keys/key/signer.p12" --password-file "$keys/key/password")
  "${release[@]}" "$signed" "${material[@]}" --cafile "$keys/key/ca.crt" >/dev/null

  echo "fails closed:"
  mkdir -p "$work/refused"
  touch "$work/refused/from-an-earlier-run"
  if "${release[@]}" "$work/refused" "${material[@]}" --cafile "$keys/other/ca.crt" \
       >/dev/null 2>"$work/refused.log"; then
    echo "  signatures that do not verify against the authority given made a release"
    return 1
  fi
  grep -q "does not verify" "$work/refused.log" ||
    { echo "  it failed for another reason:"; sed 's/^/    /' "$work/refused.log"; return 1; }
  if compgen -G "$work/refused*" | grep -v 'refused\.log$'; then
    echo "  a refused release left a folder behind"
    return 1
  fi
  echo "  a release whose signatures do not verify leaves no folder, not even an earlier one"

  echo "asked for by name only:"
  # What the shell scripts of earlier releases read, and the key named
  # without a signing mode: neither signs anything.
  OZONE_SIGN_PKCS12=$keys/key/signer.p12 OZONE_SIGN_PASSWORD_FILE=$keys/key/password OZONE_SIGN_ATTACH=$work \
    "${release[@]}" "$work/unasked" --pkcs12 "$keys/key/signer.p12" --password-file "$keys/key/password" >/dev/null
  cmp -s "$work/unasked/SHA256SUMS" "$build/packages/SHA256SUMS" ||
    { echo "  with the key named and no --signing, the packages are not the unsigned ones"; return 1; }
  echo "  the key named, in the options and the environment, without --signing: the unsigned packages, byte for byte"

  echo "signed with a throwaway certificate:"
  mkdir -p "$work/inside/zip" "$work/inside/setup" "$work/inside/msi"
  unzip -q "$signed/$name.zip" -d "$work/inside/zip"
  7z x -bd -y -o"$work/inside/setup" "$signed/$name-setup.exe" >/dev/null
  msiextract -C "$work/inside/msi" "$signed/$name.msi" >/dev/null
  local uninstaller
  uninstaller=$(packed_uninstaller "$signed") || return 1
  local runs=("$signed/ozone-dose.exe" "$signed/$name-setup.exe" "$signed/$name.msi"
              "$work/inside/zip/$name/ozone-dose.exe" "$work/inside/setup/ozone-dose.exe"
              "$uninstaller" "$(find "$work/inside/msi" -name ozone-dose.exe)")
  verified "$keys/key/ca.crt" "$work" "${runs[@]}" || return 1
  local file
  for file in "${runs[@]}"; do
    if osslsigncode verify -CAfile "$keys/other/ca.crt" -in "$file" >/dev/null 2>&1; then
      echo "  $(basename "$file") verifies against another authority too"
      return 1
    fi
  done

  echo "stripped back:"
  osslsigncode remove-signature -in "$signed/ozone-dose.exe" -out "$work/program.exe" >/dev/null
  cmp -s "$work/program.exe" "$build/ozone-dose.exe" ||
    { echo "  the signed program without its signature is not the unsigned build's"; return 1; }
  echo "  ozone-dose.exe without its signature: the unsigned build's bytes"
  osslsigncode remove-signature -in "$uninstaller" -out "$work/uninstaller.exe" >/dev/null
  cmp -s "$work/uninstaller.exe" "$(packed_uninstaller "$build/packages")" ||
    { echo "  the signed uninstaller without its signature is not the unsigned build's"; return 1; }
  echo "  Uninstall.exe without its signature: the unsigned build's bytes"
  for file in CONTENTS-SHA256SUMS "$name.zip.cdx.json" "$name-setup.exe.cdx.json" "$name.msi.cdx.json"; do
    cmp -s "$signed/$file" "$build/packages/$file" ||
      { echo "  $file differs from the unsigned build's"; return 1; }
    echo "  $file: the unsigned build's"
  done
  (cd "$signed" && sha256sum --quiet -c SHA256SUMS) || { echo "  SHA256SUMS does not hold"; return 1; }
  local mode unsigned_mode
  mode=$(zipinfo "$signed/$name.zip" "$name/ozone-dose.exe" | cut -d' ' -f1)
  unsigned_mode=$(zipinfo "$build/packages/$name.zip" "$name/ozone-dose.exe" | cut -d' ' -f1)
  [[ "$mode" == "$unsigned_mode" ]] ||
    { echo "  the signed program is $mode in the zip, the unsigned one $unsigned_mode"; return 1; }
  echo "  ozone-dose.exe in the zip: $mode, as unsigned"

  echo "time-stamped, by a time-stamp authority made for the check:"
  python3 "$source_dir/tests/packaging/time_stamp_server.py" "$work/tsa" >"$work/tsa.url" &
  server=$!
  local url status=0
  for _ in $(seq 100); do [[ -s "$work/tsa.url" ]] && break; sleep 0.1; done
  url=$(head -n 1 "$work/tsa.url")
  cp "$build/ozone-dose.exe" "$work/stamped.exe"
  "$tool" sign --role program "${material[@]}" --timestamp-url "$url" "$work/stamped.exe" || status=$?
  kill "$server"
  server=
  ((status == 0)) || { echo "  signing with the time-stamp server at $url failed"; return 1; }
  osslsigncode verify -CAfile "$keys/key/ca.crt" -TSA-CAfile "$work/tsa/tsa-ca.crt" \
    -in "$work/stamped.exe" >"$work/stamped.verify" 2>&1 || { cat "$work/stamped.verify"; return 1; }
  grep -q 'Timestamp Server Signature verification: ok' "$work/stamped.verify" ||
    { echo "  the signature carries no verified time stamp"; return 1; }
  osslsigncode remove-signature -in "$work/stamped.exe" -out "$work/unstamped.exe" >/dev/null
  cmp -s "$work/unstamped.exe" "$build/ozone-dose.exe" ||
    { echo "  without its time-stamped signature, the program is not the unsigned build's"; return 1; }
  echo "  ozone-dose.exe: signature and time stamp verified; without them, the unsigned build's bytes"

  echo "the signed installer, under wine:"
  wine "$signed/$name-setup.exe" /S || { echo "  the signed installer failed"; return 1; }
  installed_alone "$version" "$signed/ozone-dose.exe" || return 1
  cmp -s "$(program_files)/Uninstall.exe" "$uninstaller" ||
    { echo "  the signed installer installed another uninstaller than the one it was made with"; return 1; }
  wine "$(program_files)/Uninstall.exe" /S || { echo "  the signed uninstaller failed"; return 1; }
  until_nothing_left || return 1
  echo "the signed MSI, under wine:"
  wine msiexec /i "$(winepath -w "$signed/$name.msi")" /qn || { echo "  the signed MSI failed"; return 1; }
  installed_alone "$version" "$signed/ozone-dose.exe" || return 1
  wine msiexec /x "$(winepath -w "$signed/$name.msi")" /qn || { echo "  removing it failed"; return 1; }
  until_nothing_left || return 1
  echo "  both installed the signed program, which started, and removed it"
}

# verify_release BUILD: verify-release.sh finds a release signed with a
# throwaway certificate equal, file by file, to BUILD with the release's
# signatures put in. Then it is given releases changed as someone holding the
# signing key could change them, every signature and SHA256SUMS made good
# again, and CONTENTS-SHA256SUMS (the files inside) the same: a table of the
# MSI changed, an installer made from a changed NSIS script, and the mode of
# the program in the zip. It must report each.
verify_release() {
  local build=$1 version work
  version=$(cached "$build" OZONE_VERSION)
  work=$build/release-checks/verify
  local name=ozone-dose-$version-win64
  rm -rf "$work"
  mkdir -p "$work"
  keys=$(mktemp -d)
  # shellcheck disable=SC2016 # expanded when it runs
  on_exit 'rm -rf "$keys"'
  throwaway_signer "$keys/key"
  (umask 077 && openssl pkcs12 -in "$keys/key/signer.p12" -passin "file:$keys/key/password" \
                  -nocerts -nodes -out "$keys/key/signer.key")
  local material=(--signing sign --pkcs12 "$keys/key/signer.p12" --password-file "$keys/key/password")
  local thumbprint
  thumbprint=$(openssl x509 -in "$keys/key/signer.crt" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')
  local verify=("$source_dir/scripts/verify-release.sh")
  "$tool" release "$build" "$work/release" "${material[@]}" --cafile "$keys/key/ca.crt" >/dev/null

  echo "as released:"
  if ! "${verify[@]}" "$work/release" --thumbprint "$thumbprint" --cafile "$keys/key/ca.crt" --rebuilt "$build" >"$work/release.log" 2>&1 ||
     ! grep -q '^every download equal' "$work/release.log"; then
    sed 's/^/    /' "$work/release.log"
    return 1
  fi
  grep -c ': equal$' "$work/release.log" | sed 's/^/  equal files: /'

  # changed NAME FILE: a copy of the release with FILE, as changed in
  # $work/NAME.changed, in its place, and SHA256SUMS and its signature made
  # again.
  changed() {
    local copy=$work/$1
    rm -rf "$copy"
    cp -a "$work/release" "$copy"
    cp "$work/$1.changed" "$copy/$2"
    local listed
    mapfile -t listed < <(sed 's/^[0-9a-f]\{64\}  //' "$copy/SHA256SUMS")
    "$tool" sums "$copy" "${listed[@]}"
    (cd "$copy" && openssl cms -sign -binary -md sha256 -in SHA256SUMS -signer "$keys/key/signer.crt" \
         -inkey "$keys/key/signer.key" -certfile "$keys/key/ca.crt" -outform DER -out SHA256SUMS.p7s)
  }

  # The MSI's Registry table writes another value; the MSI signed again.
  local tables=$work/tables
  mkdir -p "$tables"
  cp "$work/release/$name.msi" "$work/msi-table.changed"
  osslsigncode remove-signature -in "$work/msi-table.changed" -out "$work/msi-table.unsigned" >/dev/null
  mv "$work/msi-table.unsigned" "$work/msi-table.changed"
  (cd "$tables" && msiinfo export "$work/msi-table.changed" Registry >Registry.idt)
  sed -i 's/\t#1\t/\t#0\t/' "$tables/Registry.idt"
  grep -q $'\t#0\t' "$tables/Registry.idt" || { echo "  the Registry table has no value to change"; return 1; }
  (cd "$tables" && msibuild "$work/msi-table.changed" -i Registry.idt)
  "$tool" sign --role msi "${material[@]}" "$work/msi-table.changed"
  changed msi-table "$name.msi"

  # The installer made from its script with one line more, signed as the
  # release signs, uninstaller and all.
  (cd "$build" && cpack -G NSIS -B "$work/nsis-script" -D CPACK_OZONE_SIGNING=sign \
     -D "CPACK_OZONE_SIGN_PKCS12=$keys/key/signer.p12" -D "CPACK_OZONE_SIGN_PASSWORD_FILE=$keys/key/password" \
     -D "CPACK_OZONE_SIGNED_PROGRAM=$work/release/ozone-dose.exe" \
     -D 'CPACK_NSIS_EXTRA_INSTALL_COMMANDS=WriteRegStr HKLM "Software\\Ozone Dose Calculator" "Changed" "1"' \
     >/dev/null)
  cp "$work/nsis-script/$name-setup.exe" "$work/nsis-script.changed"
  changed nsis-script "$name-setup.exe"

  # The program's mode in the zip, 0644 for 0755: one field of the central
  # directory, nothing else.
  python3 - "$work/release/$name.zip" "$work/zip-mode.changed" "$name/ozone-dose.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
end = data.rfind(b"PK\x05\x06")
count, size, offset = struct.unpack_from("<HII", data, end + 10)
for _ in range(count):
    name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, offset + 28)
    name = data[offset + 46:offset + 46 + name_length].decode()
    if name == sys.argv[3]:
        struct.pack_into("<I", data, offset + 38, 0o100644 << 16)
        break
    offset += 46 + name_length + extra_length + comment_length
else:
    sys.exit(f"{sys.argv[3]} is not in {sys.argv[1]}")
open(sys.argv[2], "wb").write(data)
PY
  changed zip-mode "$name.zip"

  local row file expected
  for row in "msi-table:$name.msi:in its tables: Registry" \
             "nsis-script:$name-setup.exe:the installer: its script" \
             "zip-mode:$name.zip:-rw-r--r--.*$name/ozone-dose.exe"; do
    IFS=: read -r row file expected <<<"$row"
    echo "$row:"
    if "${verify[@]}" "$work/$row" --thumbprint "$thumbprint" --cafile "$keys/key/ca.crt" --rebuilt "$build" >"$work/$row.log" 2>&1; then
      echo "  verify-release.sh found the changed release equal to the rebuild"
      return 1
    fi
    if ! grep -q "^SHA256SUMS.p7s: verified" "$work/$row.log" ||
       ! grep -q "^$file: DIFFERS from the rebuild" "$work/$row.log" ||
       ! grep -q -- "$expected" "$work/$row.log"; then
      echo "  verify-release.sh did not report $file as changed, and how:"
      sed 's/^/    /' "$work/$row.log"
      return 1
    fi
    if grep -v -e "^$file: " -e '^SHA256SUMS: ' "$work/$row.log" | grep -q ': DIFFERS'; then
      echo "  verify-release.sh reported other files as changed too:"
      grep ': DIFFERS' "$work/$row.log" | sed 's/^/    /'
      return 1
    fi
    grep -A3 "^$file: DIFFERS" "$work/$row.log" | sed 's/^/  /'
    # What the package holds is the same: CONTENTS-SHA256SUMS cannot tell.
    # (The installer's uninstaller is not unpacked everywhere: it is left out.)
    if [[ "$row" != nsis-script ]] &&
       ! cmp -s <(cd "$work/$row" && "$tool" contents "$file") \
                <(cd "$work/release" && "$tool" contents "$file"); then
      echo "  the files inside differ too: the change is not one that only a byte comparison shows"
      return 1
    fi
  done
}

# sbom BUILD: each package's bill of materials is valid CycloneDX, by the
# schema and by CycloneDX's own validator, names everything as a scanner finds
# it and a known license for everything, is in SHA256SUMS, and has a component
# for every library the program's link map shows.
sbom() {
  local build=$1 version
  version=$(cached "$build" OZONE_VERSION)
  local name=$build/packages/ozone-dose-$version-win64
  # CycloneDX's validator, from the lockfile, as scripts/test.sh installs it.
  local modules=$source_dir/tests/packaging
  if [[ ! -f "$modules/node_modules/.package-lock.json" ||
        "$modules/package-lock.json" -nt "$modules/node_modules/.package-lock.json" ]]; then
    npm ci --prefix "$modules" --no-audit --no-fund >/dev/null || return 1
  fi
  /usr/bin/python3 "$source_dir/tests/packaging/check_sbom.py" --map "$build/app/ozone-dose.map" \
    "$name.zip.cdx.json" "$name-setup.exe.cdx.json" "$name.msi.cdx.json"
}

# --- Byte for byte ------------------------------------------------------------

# differing FIRST SECOND: names what differs first, or says nothing.
differing() {
  cmp -s "$1" "$2" && return 0
  echo "$(basename "$1") differs"
  if [[ "$1" == *.zip ]]; then
    local unpacked
    unpacked=$(mktemp -d)
    unzip -q "$1" -d "$unpacked/first" && unzip -q "$2" -d "$unpacked/second"
    local member found=
    while read -r member; do
      if ! cmp -s "$unpacked/first/$member" "$unpacked/second/$member"; then
        echo "  first in $member"
        found=1
        break
      fi
    done < <(cd "$unpacked/first" && find . -type f | sort)
    [[ -n "$found" ]] || echo "  in the archive's records (dates, order), not in a file"
    rm -rf "$unpacked"
  fi
  if command -v diffoscope >/dev/null; then echo "  (diffoscope $1 $2 shows how)"; fi
}

reproducible() {
  local build=$1 again=$2 version differences file
  version=$(cached "$build" OZONE_VERSION)
  local name=packages/ozone-dose-$version-win64
  local files=(ozone-dose.exe "$name.zip" "$name-setup.exe" "$name.msi" "$name.zip.cdx.json"
               "$name-setup.exe.cdx.json" "$name.msi.cdx.json" packages/CONTENTS-SHA256SUMS
               packages/SHA256SUMS)
  differences=$(for file in "${files[@]}"; do differing "$build/$file" "$again/$file"; done)
  if [[ -n "$differences" ]]; then
    echo "$differences"
    return 1
  fi
  echo "the same bytes: ${files[*]}"
}

# no_build_paths BUILD: the program and the packages, and every file unpacked
# from them, hold none of the folders of this build: the home folder, the
# static Qt's (and the cache it is in), the source and build folders.
no_build_paths() {
  local build=$1 version qt
  version=$(cached "$build" OZONE_VERSION)
  qt=$(cached "$build" CMAKE_PREFIX_PATH)
  local name=ozone-dose-$version-win64
  local unpacked
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' RETURN
  unzip -q "$build/packages/$name.zip" -d "$unpacked/zip"
  7z x -bd -y -o"$unpacked/setup" "$build/packages/$name-setup.exe" >/dev/null
  msiextract -C "$unpacked/msi" "$build/packages/$name.msi" >/dev/null
  cp "$(packed_uninstaller "$build/packages")" "$unpacked/packed-Uninstall.exe"
  local folders=(--folder "$source_dir" --folder "$build" --folder "$qt" --folder "$(dirname "$qt")")
  if [[ -n "${HOME:-}" && "$HOME" != / ]]; then folders+=(--folder "$HOME"); fi
  echo "looking for: $source_dir, $build, $qt and its folder${HOME:+, $HOME}"
  "$tool" find-build-paths "${folders[@]}" \
    "$build/ozone-dose.exe" "$build/packages/$name.zip" "$build/packages/$name-setup.exe" \
    "$build/packages/$name.msi" "$build/packages/"*.cdx.json "$build/packages/CONTENTS-SHA256SUMS" \
    "$unpacked"
}

# weigh FILE [BUDGET]: prints FILE's size, against BUDGET bytes if given, and
# fails when it is over.
weigh() {
  local size
  size=$(stat -c %s "$1")
  if [[ -z "${2:-}" ]]; then
    printf '%10d bytes  %s\n' "$size" "$(basename "$1")"
  elif ((size <= $2)); then
    printf '%10d bytes  %s (at most %d)\n' "$size" "$(basename "$1")" "$2"
  else
    printf '%10d bytes  %s: over its %d\n' "$size" "$(basename "$1")" "$2"
    return 1
  fi
}

# linked_qt BUILD: the version of the static Qt that BUILD linked.
linked_qt() {
  sed -n 's/^set(PACKAGE_VERSION "\([0-9.]*\)")$/\1/p' \
    "$(cached "$1" CMAKE_PREFIX_PATH)/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake"
}

# sizes BUILD: the program at most 10 MiB, the installer at most 5 MiB; the
# zip's and the MSI's sizes are shown beside them.
# The same budget holds whichever Qt is linked. Qt 6.8's QtCore and QtGui are
# larger than Qt 6.4's, and HarfBuzz has grown; the static Qt leaves out what
# the program does not use (packaging/ozone_release/qt.py) so that both fit.
sizes() {
  local build=$1 version qt program=$((10 << 20)) over=0
  version=$(cached "$build" OZONE_VERSION)
  qt=$(linked_qt "$build")
  [[ -n "$qt" ]] || { echo "no version of the linked Qt found"; return 1; }
  local name=$build/packages/ozone-dose-$version-win64
  echo "linked with Qt $qt"
  weigh "$build/ozone-dose.exe" "$program" || over=1
  weigh "$name-setup.exe" $((5 << 20)) || over=1
  weigh "$name.zip"
  weigh "$name.msi"
  return "$over"
}

command=${1:?a check: packages, rebuild, rebuild_elsewhere, installer, upgrade, one_installer, signing, verify_release, reproducible, no_build_paths, sizes or sbom}
shift
case "$command" in
  packages | rebuild | rebuild_elsewhere | reproducible | no_build_paths | sizes | sbom | verify_release)
    "$command" "$@"
    ;;
  installer | upgrade | one_installer | signing)
    export WINEDEBUG=-all
    private_prefix
    "$command" "$@"
    ;;
  *) echo "no such check: $command" >&2; exit 2 ;;
esac
