#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 800x600), whatever display the caller has: wine's
# windows need one, and wine's desktop process keeps the display it was born with for the whole
# session, so every wine command of a run goes to the same server.
# Usage: with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
number=$(mktemp)
Xvfb -displayfd 9 -screen 0 800x600x24 -nolisten tcp 9>"$number" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$number"' EXIT
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
[ -s "$number" ] || { echo "ERRORE: Xvfb non è partito" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$number")"
unset XAUTHORITY
code=0
"$@" || code=$?
exit $code
