#!/usr/bin/env bash
# Runs a command inside a D-Bus session of its own with gnome-keyring's Secret Service, on a home
# folder of its own with an unlocked login keyring. Exit 77 (skipped) when the tools are missing.
set -euo pipefail
command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null || exit 77
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
inner='
printf prova | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null" EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
"$@"
'
dbus-run-session -- bash -c "$inner" keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
