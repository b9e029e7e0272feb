#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only when some are missing.
# Usage: scripts/install-deps.sh [run|test|windows]
set -euo pipefail
what=${1:-run}
pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-translations-l10n fonts-dejavu-core)
# the desktop's keyring and the icon sizes drawn from the SVG
pkgs+=(qtkeychain-qt6-dev libsecret-1-0 librsvg2-bin)
if [ "$what" = test ]; then
  # offscreen and Xvfb GUI tests, the fuzz target (clang + libFuzzer), LibreOffice as the interop peer
  # msoffcrypto-tool with xlrd as the second one, and olefile for the compound files we write
  pkgs+=(xvfb x11-apps imagemagick clang libclang-rt-14-dev libreoffice-calc-nogui python3-uno
         python3-msoffcrypto-tool python3-xlrd python3-olefile)
  # the Debian package and the installed program: CPack's dependency list, the desktop entry check,
  # xvfb-run, the close box pressed from outside, a Secret Service in a D-Bus session of the test's own;
  # Debian's package check, the AppStream validator and the manual page's renderer
  pkgs+=(dpkg-dev desktop-file-utils xauth python3-xlib dbus-daemon dbus-bin gnome-keyring)
  pkgs+=(lintian appstream man-db groff-base)
fi
if [ "$what" = windows ]; then
  # The Windows build (scripts/build-windows.sh): MinGW-w64 with POSIX threads, the host Qt's tools,
  # the icon's tools and NSIS; wine, Xvfb, a sans face for wine's dialogs and a screenshot tool to run what
  # it makes.
  pkgs=(cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-translations-l10n librsvg2-bin icoutils
        nsis wine wine64 xvfb xauth python3-xlib x11-apps imagemagick fonts-liberation2)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installazione dei pacchetti mancanti: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Another apt run (the system's updates, a second build) may hold apt's locks: waited for, not failed
# on. apt-get waits for the packages' lock by itself; the lists' lock of an update it does not.
for attempt in $(seq 40); do
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq && break
  [ "$attempt" -lt 40 ] || exit 1
  sleep 15
done
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
