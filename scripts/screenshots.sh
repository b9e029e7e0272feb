#!/usr/bin/env bash
# Pictures of every window for the README: docs/NAME.png at scale 1 and docs/NAME@2x.png at scale 2
# (QT_SCALE_FACTOR=2), each taken under Xvfb with Italian texts on a C system locale.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build, built here if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target gestione screens_preview >/dev/null

work=$(mktemp -d)
display_pid=
cleanup() {
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run HOME=$work/home LANG=C
unset LC_ALL GESTIONE_CARTELLA GESTIONE_PASSWORD QT_QPA_PLATFORM
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
data=$work/dati
"$build/src/gestione" --cartella "$data" --crea-archivio >/dev/null

# shot NAME "WINDOW TITLE" PROGRAM ARGS...: starts the program, waits for the window to be on
# screen and its clock to have ticked, writes docs/NAME.png (scale 1) or docs/NAME@2x.png.
shot() {
  local name=$1 title=$2
  shift 2
  "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    xwininfo -name "$title" 2>/dev/null | grep -q 'IsViewable' && break
    sleep 0.1
  done
  sleep 1.5
  local file=docs/$name.png
  [ "$QT_SCALE_FACTOR" = 1 ] || file=docs/$name@${QT_SCALE_FACTOR}x.png
  xwd -silent -name "$title" | convert xwd:- "png:$file" || { cat "$work/$name.log" >&2; return 1; }
  kill "$pid" && wait "$pid" 2>/dev/null || true
  echo "$file"
}

for scale in 1 2; do
  # Xvfb picks a free display itself and writes its number once it accepts connections.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  display_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb non è partito" >&2; exit 1; }
  export QT_SCALE_FACTOR=$scale DISPLAY=:$(cat "$work/display")

  shot avvio "Morvela Lavoratore  Autonomo" "$build/src/gestione" --cartella "$data"
  shot menu "Gestione Brunivo ONLUS" "$build/src/screens_preview" menu
  shot menu-causali "Gestione Brunivo ONLUS" "$build/src/screens_preview" causali
  shot tesseramento "Tesseramento" "$build/src/screens_preview" tesseramento
  shot anagrafe "Gestione  Socio" "$build/src/screens_preview" anagrafe
  shot intestazione "Utente" "$build/src/screens_preview" intestazione

  kill "$display_pid" && wait "$display_pid" 2>/dev/null || true
  display_pid=
done
