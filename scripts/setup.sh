#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing for building and running
# (setup.sh run), for building and testing (setup.sh test) or for the Windows
# cross-build (setup.sh windows), for a whole release, the Windows build with
# the .deb and the web zip (setup.sh release), or for the web edition
# (setup.sh web) and its benchmarks (setup.sh web-bench), or for checking a
# release against a rebuild (setup.sh verify). Does nothing,
# quickly, when everything is there.
set -euo pipefail

purpose=${1:-run}

# python3 writes the first frame's picture out decoded at build time.
packages=(cmake ninja-build g++ libboost-dev qt6-base-dev fonts-liberation python3)
# The core compiled to WebAssembly, with Debian's clang and WASI's C and C++
# libraries. The unversioned packages bring the release's own LLVM, whichever
# it is (libc++-dev-wasm32 brings its libc++abi).
web_packages=(cmake ninja-build libboost-dev clang lld llvm wasi-libc libc++-dev-wasm32
              libclang-rt-dev-wasm32 python3)
case "$purpose" in
  run) ;;
  web) packages=("${web_packages[@]}") ;;
  # The web edition's benchmarks, in Chromium driven from Node
  web-bench) packages=("${web_packages[@]}" chromium gzip) ;;
  test)
    packages+=("${web_packages[@]}" chromium
               libgtest-dev libbenchmark-dev libclang-rt-dev
               g++-aarch64-linux-gnu qemu-user appstream desktop-file-utils dpkg-dev file lintian groff-base
               googletest g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
               orca dbus xvfb xauth xdotool openbox x11-utils xclip
               firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 locales
               python3-pytest osslsigncode openssl msitools diffoscope-minimal)
    ;;
  windows|release)
    # Cross-building for Windows, its tests under wine, the zip and installer;
    # for a release also the .deb (cpack reads its libraries with file) and
    # the web zip
    [[ "$purpose" == windows ]] || packages+=("${web_packages[@]}" file)
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
               googletest dpkg-dev wine wine64 nsis zip unzip icoutils xvfb xauth imagemagick
               wixl msitools faketime xdotool p7zip-full python3
               fonts-liberation osslsigncode openssl openbox x11-utils diffoscope-minimal)
    ;;
  verify)
    # Checking a release against a rebuild (scripts/verify-release.sh): the
    # throwaway Debian root, the signatures, and what explains a difference
    packages=(git debootstrap python3 osslsigncode openssl msitools unzip diffoscope-minimal)
    ;;
  tools)
    # Screenshots and the start-up benchmarks
    packages+=(libbenchmark-dev libx11-dev libxdamage-dev dbus xvfb xauth xdotool openbox imagemagick
               librsvg2-bin x11-utils valgrind)
    ;;
  *) echo "usage: $0 [run|test|windows|release|verify|tools|web|web-bench]" >&2; exit 2 ;;
esac

missing=()
# The browser tests' driver, and the check of the Windows packages' bills of
# materials (CycloneDX's validator), run on Debian's Node (18 or 20) or later;
# a Node that came from elsewhere, with its own npm, serves as well.
if [[ "$purpose" == test || "$purpose" == web-bench || "$purpose" == windows || "$purpose" == release ]] &&
   ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
