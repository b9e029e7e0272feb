#!/usr/bin/env bash
# Builds Gestione for 64-bit Windows on Debian 12, in one command: the cross toolchain from Debian's
# packages, Qt for MinGW from its cache (built once when missing, with its progress), then the program,
# its tests and the installer. The last line printed is the installer's path.
# Usage: scripts/build-windows.sh [BUILD_FOLDER]   (default: build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
"$root/scripts/install-deps.sh" windows

qt=$("$root/scripts/windows/qt-for-mingw.sh" | tail -n1)
# Qt's own toolchain file goes through ours and finds Qt for MinGW beside the MinGW root.
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)"
cmake --build "$build" --target installer
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "L'installatore per Windows è pronto:" >&2
echo "$build/Gestione-$version-win64.exe"
