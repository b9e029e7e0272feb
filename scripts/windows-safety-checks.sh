#!/usr/bin/env bash
# What a careless or hostile user can do to the workbook, tried on the Windows build under wine, with
# the figures printed: saves killed at random, the workbook replaced while the program runs, a second
# copy by another path, the end of the session, a read-only workbook. Needs the Linux build in build/
# (its --esporta tells whether a workbook opens whole) and build-windows/. Screenshots of the messages
# go to SHOTS (Python with Xlib: /usr/bin/python3). Usage: windows-safety-checks.sh [KILLS [SHOTS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-50}
shots=$(realpath -m "${2:-$root/build-windows/safety-checks}")
mkdir -p "$shots"
linux="$root/build/src/gestione"
run="$root/build-windows/wine-run.sh"
exe="$root/build-windows/bin/gestione.exe"
export WINEPREFIX=${GESTIONE_WINEPREFIX:-$root/build-windows/wineprefix}
export WINEDEBUG=-all
password=Mivo7315 # the program's own, when GESTIONE_PASSWORD is not set
work=$(mktemp -d /tmp/gestione-wine-checks.XXXXXX)
xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:$((100 + RANDOM % 100))
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 2
fi
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -f "$WINEPREFIX/dosdevices/m:"
  umount "$work/disco" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A shown top-level X window of our program whose title starts with TITLE; empty until one shows.
window_of() {
  for w in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1" '/\("gestione.exe"/ && index($0, t) { print $1 }'); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$w"; return; fi
  done
}
wait_window() {
  for _ in $(seq 1 600); do
    w=$(window_of "$1")
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    sleep 0.1
  done
  return 1
}
title_of() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p'; }
raise_window() {
  /usr/bin/python3 -c "from Xlib import display, X
d = display.Display(); d.create_resource_object('window', int('$1', 16)).configure(stack_mode=X.Above); d.sync()"
}
shoot() { raise_window "$1"; sleep 0.5; import -window root "$2"; }
close_window() { /usr/bin/python3 "$root/tests/packaging/close-window.py" "$(title_of "$1")" 20 >/dev/null 2>&1 || true; }
opens_whole() { GESTIONE_PASSWORD="$password" "$linux" --cartella "$1" --esporta Anagrafe >/dev/null 2>&1; }
# Starts the program on folder $1 (a Windows path); its pid is the wine process itself.
start() {
  GESTIONE_PASSWORD="$password" "$run" "$exe" --cartella "$1" >/dev/null 2>&1 &
  echo $!
}
finished() { # pid, seconds
  for _ in $(seq 1 $(($2 * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

folder="$work/ufficio"
mkdir -p "$folder"
"$root/build/bench/bench_make_workbook" "$folder/Gestione.xls" 3000 >/dev/null
wfolder=$(winepath -w "$folder")

# How long the close takes here, from the close box to the end of the program (the save within), so
# that the kills fall inside it.
pid=$(start "$wfolder")
w=$(wait_window "Morvela")
t0=$(date +%s%N)
close_window "$w"
finished "$pid" 60
closeMs=$((($(date +%s%N) - t0) / 1000000))
echo "1. Salvataggi interrotti con kill -9 in un momento a caso entro ${closeMs} ms dalla chiusura della"
echo "   finestra, che salva ($kills volte, archivio di 3.000 soci):"
whole=0 broken=0 leftovers=0 locks=0 saved=0
for i in $(seq 1 "$kills"); do
  before=$(md5sum <"$folder/Gestione.xls")
  pid=$(start "$wfolder")
  if ! w=$(wait_window "Morvela"); then
    # wine's desktop left unable to make windows by a kill: started again
    echo "  giro $i: la finestra non compare"
    kill -9 "$pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    continue
  fi
  # Closing the conditions window saves.
  close_window "$w"
  sleep "$(awk -v r=$RANDOM -v ms="$closeMs" 'BEGIN { printf "%.3f", r / 32767 * ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if opens_whole "$folder"; then whole=$((whole + 1)); else broken=$((broken + 1)); fi
  [ "$(md5sum <"$folder/Gestione.xls")" != "$before" ] && saved=$((saved + 1))
  leftovers=$((leftovers + $(find "$folder" -name '.~salvataggio.*' | wc -l)))
  if [ -e "$folder/.~lock.Gestione.xls#" ]; then locks=$((locks + 1)); fi
done
echo "  archivio intero $whole volte (il nuovo $saved, il vecchio $((whole - saved))), danneggiato $broken volte;"
echo "  file .~salvataggio.* rimasti: $leftovers; file di blocco rimasti (ripresi dall'avvio seguente): $locks;"
echo "  copie in Salvataggio: $(ls "$folder/Salvataggio" | wc -l), altri file: $(ls -A "$folder" | grep -cv '^Gestione.xls$\|^Salvataggio$\|^.~lock.Gestione.xls#$' || true)"
rm -f "$folder/.~lock.Gestione.xls#"

echo "2. L'archivio sostituito da un altro file mentre il programma è aperto:"
other="$work/altro.xls"
"$root/build/bench/bench_make_workbook" "$other" 10 >/dev/null
pid=$(start "$wfolder")
w=$(wait_window "Morvela")
cp "$other" "$folder/Gestione.xls.nuovo" && mv -f "$folder/Gestione.xls.nuovo" "$folder/Gestione.xls"
close_window "$w"
m=$(wait_window "Gestione") && shoot "$m" "$shots/sostituito.png" && close_window "$m"
finished "$pid" 30 || kill -9 "$pid"
cmp -s "$other" "$folder/Gestione.xls" && echo "  l'archivio messo al suo posto è rimasto com'era" || echo "  ERRORE: l'archivio messo al suo posto è stato scritto"
aside=$(ls "$folder" | grep -c '^Gestione_non_salvato_.*\.xls$' || true)
echo "  sessione messa da parte: $aside file Gestione_non_salvato_…; schermata: $shots/sostituito.png"
rm -f "$folder"/Gestione_non_salvato_*.xls

echo "3. Una seconda copia che arriva allo stesso archivio da un altro percorso (unità M:):"
ln -sfn "$work" "$WINEPREFIX/dosdevices/m:"
first=$(start "$wfolder")
w=$(wait_window "Morvela")
second=$(start 'M:\ufficio')
if finished "$second" 2; then
  echo "  ERRORE: la seconda copia è finita senza dire niente"
else
  m=$(wait_window "Gestione") && shoot "$m" "$shots/seconda-copia.png" && close_window "$m"
  if finished "$second" 20; then
    echo "  la seconda copia si ferma dopo il messaggio; schermata: $shots/seconda-copia.png"
  else
    echo "  ERRORE: la seconda copia resta aperta dopo il messaggio"
    kill -9 "$second"
  fi
fi

echo "4. La fine della sessione di Windows (wineboot --end-session) con la prima copia aperta:"
before=$(md5sum <"$folder/Gestione.xls")
wineboot --end-session
finished "$first" 30 || echo "  ERRORE: il programma è ancora aperto"
[ -e "$folder/.~lock.Gestione.xls#" ] && echo "  ERRORE: il file di blocco è rimasto" || echo "  blocco rilasciato"
[ "$(md5sum <"$folder/Gestione.xls")" != "$before" ] && opens_whole "$folder" && echo "  archivio salvato (intero)" || echo "  ERRORE: archivio non salvato"

echo "5. Un archivio di sola lettura:"
chmod a-w "$folder/Gestione.xls"
pid=$(start "$wfolder")
m=$(wait_window "Gestione") && shoot "$m" "$shots/sola-lettura.png" && close_window "$m"
finished "$pid" 20 || kill -9 "$pid"
chmod u+w "$folder/Gestione.xls"
echo "  schermata: $shots/sola-lettura.png"

echo "6. Un disco pieno al salvataggio (un tmpfs con posto per l'archivio e la sua copia, non per il file nuovo):"
disk="$work/disco"
mkdir -p "$disk"
size=$(stat -c %s "$folder/Gestione.xls")
if mount -t tmpfs -o size=$((size * 2 + size / 2)) tmpfs "$disk" 2>/dev/null; then
  mkdir -p "$disk/ufficio"
  cp "$folder/Gestione.xls" "$disk/ufficio/"
  before=$(md5sum <"$disk/ufficio/Gestione.xls")
  pid=$(start "$(winepath -w "$disk/ufficio")")
  w=$(wait_window "Morvela") && close_window "$w"
  m=$(wait_window "Gestione") && shoot "$m" "$shots/disco-pieno.png" && close_window "$m"
  finished "$pid" 20 || kill -9 "$pid"
  [ "$(md5sum <"$disk/ufficio/Gestione.xls")" = "$before" ] && echo "  l'archivio è rimasto com'era" || echo "  ERRORE: l'archivio è cambiato"
  echo "  altri file: $(ls -A "$disk/ufficio" | grep -v '^Gestione.xls$\|^Salvataggio$' | tr '\n' ' ')(nessuno se vuoto); schermata: $shots/disco-pieno.png"
  wineserver -w 2>/dev/null || true
  umount "$disk"
else
  echo "  saltato: montare un tmpfs richiede l'amministratore"
fi
