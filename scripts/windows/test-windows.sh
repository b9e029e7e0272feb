#!/usr/bin/env bash
# The Windows leg of ./test.sh: the program and its tests built for Windows, the tests run under wine
# (those that need Linux listed as skipped, each with its reason), then the installer used under wine
# as the office would use it. Starts what it needs: the tests' wine prefix on first use, an Xvfb for the
# suite and one for the installer's run.
# Usage: test-windows.sh [LINUX_GESTIONE]   (default: the Linux build's build/src/gestione, whose CSV is
# the reference)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(realpath "${1:-$root/build/src/gestione}")
build="$root/build-windows"
# The build's progress shown as it goes; its last line is the installer. Through a file of its own: tee
# to /dev/stderr would reopen a log file that stderr goes to and write over its beginning.
built=$(mktemp)
trap 'rm -f "$built"' EXIT
"$root/scripts/build-windows.sh" "$build" | tee "$built" >&2
installer=$(tail -n1 "$built")
# On an X server: the end of the session is sent to the program's windows.
(cd "$build" && "$root/scripts/windows/with-xvfb.sh" ctest --output-on-failure -j2)
echo "Prove saltate sotto wine, con la ragione:"
# The single functions that a portable test skips (QSKIP), from the log of the run just made.
sed -n 's/^SKIP   : \(.*\)$/  \1/p' "$build/Testing/Temporary/LastTest.log" | sort -u
(cd "$build" && ctest -L linux-only -V 2>/dev/null) | awk '
  /^ *Start +[0-9]+: / { n = $2; sub(":", "", n); name[n] = $3 }
  /^[0-9]+: Skipped on Windows: / { n = $1; sub(":", "", n); sub(/^[0-9]+: Skipped on Windows: /, ""); print "  " name[n] ": " $0 }'
"$root/scripts/windows/check-installer.sh" "$installer" "$linux" "$build/avvio-wine.png"
