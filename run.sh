#!/usr/bin/env bash
# Installa ciò che manca, compila e avvia Gestione sulla cartella dei dati (./dati se non indicata).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target gestione

data="${GESTIONE_CARTELLA:-$PWD/dati}"
mkdir -p "$data"
if [ ! -f "$data/Gestione.xls" ]; then
  build/src/gestione --cartella "$data" --crea-archivio
fi
exec build/src/gestione --cartella "$data" "$@"
