#!/usr/bin/env bash
# The Debian package: built with CPack from the build tree, unpacked into a fresh root folder, its
# desktop entry, AppStream entry and manual page validated, lintian run on it, and the program
# installed there started under Xvfb on a new workbook in the user's documents folder, closed with
# the close box of the conditions window.
# Usage: package-test.sh BUILD_DIR [CPACK [PYTHON]]; PYTHON has python3-xlib.
set -euo pipefail
build=$(realpath "$1")
cpack=${2:-cpack}
python=${3:-python3}
here=$(dirname "$(realpath "$0")")
"$here/../../scripts/install-deps.sh" test
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALLITO: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/gestione_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6keychain1 libsecret-1-0 qt6-translations-l10n; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "$p manca tra le dipendenze: $depends"
done
# The container is ours: neither the package nor the program asks for libgsf or GLib (Qt itself may
# bring GLib in, which is Qt's dependency, not ours).
[[ "$depends" =~ gsf|glib|gobject ]] && fail "libgsf o GLib tra le dipendenze: $depends"
root=$work/root
dpkg -x "$deb" "$root"
needed=$(readelf -d "$root/usr/bin/gestione" | grep NEEDED)
grep -Eiq 'gsf|glib|gobject' <<<"$needed" && fail "il programma chiede libgsf o GLib: $needed"
# apt can install it here with what the distribution provides; first, any other apt run ends (a
# simulation takes no lock, and would read the packages of an installation half done).
[ "$(id -u)" -ne 0 ] || apt-get -o DPkg::Lock::Timeout=900 check >/dev/null
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install ./$(basename "$deb")"; }
grep -Eq '^(Inst gestione|gestione is already)' "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get non installerebbe gestione"; }

id=it.brunivo.Gestione
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Office;' "$root/usr/share/applications/$id.desktop" || fail "categoria"
version=$(dpkg-deb -f "$deb" Version)
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
# No error, no warning; the pedantic notes are not asked for.
appstreamcli validate --no-net --explain "$metainfo" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
grep -Eq '^[EW]:' "$work/appstream.log" && { cat "$work/appstream.log"; fail "appstreamcli: errori o avvisi"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "versione $version assente in $metainfo"
zcat "$root/usr/share/doc/gestione/changelog.gz" | head -1 | grep -q "^gestione ($version)" || fail "changelog non alla versione $version"
# The manual page renders without a warning, and `man gestione` finds it under the package's root.
page=$root/usr/share/man/man1/gestione.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
LC_ALL=C.UTF-8 MANPATH=$root/usr/share/man man -w gestione | grep -qx "$page" || fail "man gestione non trova $page"
# Debian's own check of the package: no error and no warning.
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
cat "$work/lintian.log"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/gestione.svg" ] || fail "icona SVG"
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/gestione.png
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "icona $png"
done

# A user of their own: the workbook goes to ~/Documents/Gestione, not beside the executable.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run LANG=C
unset GESTIONE_CARTELLA GESTIONE_PASSWORD LC_ALL QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
folder=$HOME/Documents/Gestione
"$root/usr/bin/gestione" --crea-archivio | grep -q "$folder/Gestione.xls" || fail "archivio nuovo fuori da $folder"

# Started as the desktop entry starts it, then closed with the close box: it saves and ends.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & program=$!
  "$3" "$2" "Morvela Lavoratore  Autonomo" 30 || { kill $program; exit 90; }
  for _ in $(seq 100); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
  kill -0 $program 2>/dev/null && { kill $program; exit 91; }
  wait $program' gestione "$root/usr/bin/gestione" "$here/close-window.py" "$python" || fail "avvio e chiusura (uscita $?)"
[ -d "$folder/Salvataggio" ] || fail "cartella Salvataggio"
"$root/usr/bin/gestione" --esporta Anagrafe | head -1 | grep -q . || fail "intestazioni non salvate"
echo "pacchetto $(basename "$deb"): lintian e appstreamcli senza errori né avvisi; installato, avviato e chiuso"
