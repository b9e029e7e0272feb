#!/usr/bin/env bash
# Builds Qt 6 for MinGW-w64 from Debian's own qt6-base source, once, into a cache outside the checkout.
# The cache folder is named after a digest of everything that shapes the build (the configure options, the
# toolchain file, the source package's version, the compiler's), so a change to any of them builds a new one.
# Prints the install prefix as its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
cache="${GESTIONE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/gestione}"

options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  # only Core, Gui, Widgets, Test and the windows platform plugin; no wintab headers in Debian's source
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_icu=OFF -DFEATURE_glib=OFF)

qtver=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
[ -n "$qtver" ] || { echo "qt6-base-dev non è installato: serve come Qt per gli strumenti di compilazione" >&2; exit 1; }
gccver=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
key=$( { echo "${options[*]}"; cat "$toolchain"; echo "$qtver $gccver"; } | sha256sum | cut -c1-12)
prefix="$cache/qt6-mingw-$key"

if [ -f "$prefix/.complete" ]; then
  echo "Qt per MinGW già pronto in $prefix" >&2
  echo "$prefix"
  exit 0
fi

echo "Qt $qtver per MinGW non è ancora nella cache: lo compilo una volta sola (circa 40 minuti su 2 core)" >&2
work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$cache"
uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$uri" ] || uri=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list)
echo "deb-src $uri bookworm main" > "$work/apt/src.list"
aptopts=(-o Dir::Etc::sourcelist="$work/apt/src.list" -o Dir::Etc::sourceparts=- -o Dir::State::Lists="$work/apt/lists")
echo "[1/4] sorgente di qt6-base da Debian" >&2
apt-get "${aptopts[@]}" update -qq >&2
(cd "$work" && apt-get "${aptopts[@]}" source --download-only "qt6-base=$qtver" >/dev/null)
tar -C "$work" -xf "$work"/qt6-base_*.orig.tar.xz
src=$(find "$work" -maxdepth 1 -type d -name 'qtbase-*' | head -n1)

echo "[2/4] configurazione" >&2
cmake -G Ninja -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$work/configure.log" 2>&1 \
  || { tail -n 40 "$work/configure.log" >&2; exit 1; }

echo "[3/4] compilazione (Ninja mostra l'avanzamento)" >&2
# On stderr: the caller keeps stdout's last line, the prefix.
cmake --build "$work/build" -j"$(nproc 2>/dev/null || echo 2)" >&2

echo "[4/4] installazione in $prefix" >&2
rm -rf "$prefix"
cmake --install "$work/build" >/dev/null
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
