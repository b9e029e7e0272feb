#!/usr/bin/env bash
# The Windows installer used under wine as the office would use it, in a wine prefix of its own:
# a silent install (and the same again, as an upgrade), the verbs, one start to the conditions window
# closed by its close box under Xvfb, LibreOffice on Linux opening what it saved, and a silent uninstall
# that leaves the data folder as it was.
# Usage: check-installer.sh INSTALLER LINUX_GESTIONE SCREENSHOT
#   LINUX_GESTIONE: the Linux build's program, whose CSV the Windows one must give byte for byte;
#   SCREENSHOT: where the picture of the conditions window goes.
set -euo pipefail
installer=$(realpath "$1") linux=$(realpath "$2") screenshot=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
password=Mivo7315

# Every wine command of the run on one X server of our own (see with-xvfb.sh).
[ -n "${GESTIONE_OWN_XVFB:-}" ] || GESTIONE_OWN_XVFB=1 exec "$here/with-xvfb.sh" "$0" "$@"

work=$(mktemp -d /tmp/gestione-wine.XXXXXX)
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The prefix's user folders are made in this HOME, not in the machine's.
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
step() { printf '== %s\n' "$*"; }
fail() { printf 'ERRORE: %s\n' "$*" >&2; exit 1; }

step "prefisso di wine"
wineboot -i >/dev/null 2>&1
# Qt takes wine's Tahoma for a face without Latin and falls back to a serif: a sans face, as a real
# Windows has (Segoe UI). MessageFont is a LOGFONTW: 12 pixels high, normal weight, "Liberation Sans".
logfont=$(python3 -c "import struct; print((struct.pack('<5i8B', -12, 0, 0, 0, 400, *[0] * 8)
  + 'Liberation Sans'.encode('utf-16-le').ljust(64, b'\\0')).hex())")
wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v MessageFont /t REG_BINARY /d "$logfont" /f >/dev/null 2>&1
# Windows as the office sees them, with frame and title bar: a virtual desktop the size of the screen,
# since without a window manager wine draws none. The frame's buttons are glyphs of Marlett, which
# wine ships but does not find in a new prefix.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 800x600 /f >/dev/null 2>&1
[ ! -f /usr/share/wine/fonts/marlett.ttf ] || cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -w

programs="$WINEPREFIX/drive_c/Program Files/Gestione"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Gestione'
step "installazione silenziosa"
wine "$installer" /S
wineserver -w
[ -f "$programs/gestione.exe" ] || fail "gestione.exe non è in Program Files"
[ -f "$programs/translations/qtbase_it.qm" ] || fail "mancano le traduzioni di Qt"
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Gestione.lnk" ] \
  || fail "manca la voce Gestione nel menu Start"
registry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
for value in "DisplayName    REG_SZ    Gestione" "DisplayVersion    REG_SZ    1.0" "Publisher    REG_SZ    Brunivo ONLUS" \
  'DisplayIcon    REG_SZ    C:\Program Files\Gestione\gestione.exe,0'; do
  grep -qF "$value" <<<"$registry" || fail "la voce di disinstallazione non dice «$value»: $registry"
done
installed=$(cd "$programs" && find . -type f | sort)

step "reinstallazione sopra la stessa versione: nulla resta di vecchio"
wine "$installer" /S
wineserver -w
[ "$(cd "$programs" && find . -type f | sort)" = "$installed" ] || fail "dopo l'aggiornamento i file non sono quelli di un'installazione nuova"
[ "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c 'Uninstall\\Gestione')" = 1 ] \
  || fail "più di una voce di disinstallazione"

exe='C:\Program Files\Gestione\gestione.exe'
step "gestione --version"
out=$(wine "$exe" --version) && code=0 || code=$?
[ "$code" = 0 ] && [ "$out" = "Gestione 1.0" ] || fail "--version: «$out», uscita $code"
step "un'opzione sconosciuta esce con 2"
code=0; wine "$exe" --sconosciuta >/dev/null 2>&1 || code=$?
[ "$code" = 2 ] || fail "opzione sconosciuta: uscita $code invece di 2"

data="$WINEPREFIX/drive_c/users/$(id -un)/Documents/Gestione"
step "gestione --crea-archivio nella cartella dei documenti"
wine "$exe" --crea-archivio
[ -f "$data/Gestione.xls" ] || fail "nessun Gestione.xls in Documents\\Gestione"
code=0; wine "$exe" --crea-archivio >/dev/null 2>&1 || code=$?
[ "$code" = 1 ] || fail "un secondo --crea-archivio doveva rifiutarsi (uscita $code)"
LO_PEER_PASSWORD=$password /usr/bin/python3 "$root/tests/interop/lo_peer.py" dump "$data/Gestione.xls" >/dev/null \
  || fail "LibreOffice non apre con la password l'archivio creato"

step "gestione --esporta Anagrafe di un archivio di LibreOffice, come su Linux"
mkdir -p "$work/altro" "$work/linux"
cp "$root/tests/data/completo.xls" "$work/altro/Gestione.xls"
cp "$root/tests/data/completo.xls" "$work/linux/Gestione.xls"
GESTIONE_CARTELLA="$work/altro" wine "$exe" --esporta Anagrafe > "$work/windows.csv"
"$linux" --cartella "$work/linux" --esporta Anagrafe > "$work/linux.csv"
cmp "$work/windows.csv" "$work/linux.csv" || fail "il CSV di Windows non è quello di Linux"
grep -q "Città" "$work/windows.csv" || fail "il CSV ha perso le lettere accentate"

step "avvio alla finestra delle condizioni, chiusa dalla sua casella di chiusura"
before=$( (ls "$data/Salvataggio" 2>/dev/null || true) | wc -l)
wine "$exe" & program=$!
/usr/bin/python3 "$root/tests/packaging/close-window.py" "Morvela Lavoratore  Autonomo" 60 \
  "import -window root png:- | convert - -trim +repage $screenshot" \
  || { kill "$program"; fail "la finestra delle condizioni non si è vista"; }
code=0; wait "$program" || code=$?
[ "$code" = 0 ] || fail "dopo la casella di chiusura il programma è uscito con $code"
after=$(ls "$data/Salvataggio" | grep -cE '^Gestione_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.xls$' || true)
[ "$after" -gt "$before" ] || fail "la chiusura non ha lasciato una copia datata in Salvataggio"
LO_PEER_PASSWORD=$password /usr/bin/python3 "$root/tests/interop/lo_peer.py" contents "$data/Gestione.xls" > "$work/saved.json" \
  || fail "LibreOffice non apre con la password l'archivio salvato"
grep -q '"Anagrafe"' "$work/saved.json" || fail "l'archivio salvato non ha il foglio Anagrafe"

step "disinstallazione silenziosa"
kept=$(cd "$data" && find . -type f -exec sha256sum {} + | sort)
wine "$programs/uninstall.exe" /S
wineserver -w
[ ! -e "$programs" ] || fail "la disinstallazione ha lasciato $(ls "$programs")"
[ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Gestione.lnk" ] || fail "resta la voce del menu"
! wine reg query "$key" >/dev/null 2>&1 || fail "resta la voce di disinstallazione"
[ "$(cd "$data" && find . -type f -exec sha256sum {} + | sort)" = "$kept" ] || fail "la disinstallazione ha toccato i dati"
echo "Installatore provato sotto wine: tutto come previsto"
