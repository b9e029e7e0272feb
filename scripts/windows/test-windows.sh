#!/usr/bin/env bash
# The Windows leg of ./test.sh: the program and its tests built for Windows, the tests run under wine
# (those that need Linux listed as skipped, each with its reason), then the installer used under wine
# as the office would use it. Needs the Linux build in build/ (its CSV is the reference).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-windows"
installer=$("$root/scripts/build-windows.sh" "$build" | tail -n1)
(cd "$build" && ctest --output-on-failure -j2)
"$root/scripts/windows/check-installer.sh" "$installer" "$root/build/src/gestione" "$build/avvio-wine.png"
