#!/usr/bin/env bash
# Installa ciò che manca, compila e lancia tutti i test: su Linux, poi la versione per Windows sotto wine.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
scripts/install-deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)

# The reader's fuzz target needs clang and its own sanitizer build.
if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGESTIONE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j"$jobs"
  (cd build-fuzz && ctest --output-on-failure)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The Windows program, its tests under wine and its installer used as the office would; the Linux
# build's CSV is its reference.
start=$SECONDS
"$root/scripts/windows/test-windows.sh"
echo "Parte Windows: $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
