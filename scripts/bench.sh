#!/bin/sh
# Benchmark of the workbook layer, by hand: ./scripts/bench.sh
# Builds in build-bench (Release), writes an encrypted workbook with Anagrafe full (65,535 members
# x 16 columns) and one with 200 members, then measures in one run, each as a whole process:
# our open + write IV1 + save, the raw pass (decrypt, re-encrypt, write back), the open alone,
# `gestione --esporta Anagrafe` and LibreOffice headless opening and storing the same file. Wall time is taken around each
# process in milliseconds, peak memory comes from /usr/bin/time.
# BENCH_RUNS (default 5) and BENCH_LO_RUNS (default 3) set the repetitions; medians are printed.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench
runs=${BENCH_RUNS:-5}
lo_runs=${BENCH_LO_RUNS:-3}
# The Python with LibreOffice's uno module (Debian's python3-uno), whatever other Python comes first
# on the PATH; PYTHON names another.
python=${PYTHON:-}
if [ -z "$python" ]; then
    for candidate in $(which -a python3); do
        if "$candidate" -c 'import uno' 2>/dev/null; then
            python=$candidate
            break
        fi
    done
fi
[ -n "$python" ] || { echo "no python3 with LibreOffice's uno module (python3-uno)" >&2; exit 1; }

if [ ! -x /usr/bin/time ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends time >/dev/null
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target gestione bench_make_workbook bench_workbook bench_raw_pass bench_shaping >/dev/null
bin=$build/bench
data=$build/bench-data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"

full=$data/anagrafe-piena.xls
"$bin/bench_make_workbook" "$full" 65535
"$bin/bench_make_workbook" "$data/soci-200.xls" 200

# measure NAME CMD...: runs CMD once, appends "seconds kilobytes" to $work/NAME.
# The wall time in milliseconds, as /usr/bin/time's hundredths are too coarse for runs of 0.2 s; each
# run starts after a sync, so that none pays for the writeback of what came before it (the copy of
# the workbook, the last save).
measure() {
    name=$1
    shift
    sync
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/one" "$@" >"$work/out" 2>"$work/err" || {
        echo "failed: $*" >&2
        cat "$work/err" >&2
        exit 1
    }
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" -v m="$(cat "$work/one")" 'BEGIN { printf "%.3f %s\n", (e - s) / 1e9, m }' >>"$work/$name"
}
median() { # median of column $2 of file $1
    sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
runs_of() { awk '{ printf "%s%s s/%d MB", (NR > 1 ? ", " : ""), $1, $2 / 1024 }' "$1"; }

# Ours: each run starts from the generated file, as the office's file would be.
i=0
while [ "$i" -lt "$runs" ]; do
    cp "$full" "$work/ours.xls"
    measure ours "$bin/bench_workbook" "$work/ours.xls"
    i=$((i + 1))
done
ours_saved=$(stat -c %s "$work/ours.xls")
steps=$(cat "$work/err")

i=0
while [ "$i" -lt "$runs" ]; do
    rm -f "$work/raw.xls"
    measure raw "$bin/bench_raw_pass" "$full" "$work/raw.xls"
    i=$((i + 1))
done
plain=$(sed -n 's/^decrypted Workbook stream: \([0-9]*\) bytes$/\1/p' "$work/out")
# The open alone, and the export of the full sheet, each as a whole process.
mkdir -p "$work/cartella"
cp "$full" "$work/cartella/Gestione.xls"
export GESTIONE_PASSWORD="${GESTIONE_PASSWORD:-Mivo7315}"
i=0
while [ "$i" -lt "$runs" ]; do
    measure open "$bin/bench_shaping" "$full" open
    measure export "$build/src/gestione" --esporta Anagrafe --cartella "$work/cartella"
    i=$((i + 1))
done

# LibreOffice through the interop harness.
export LO_PEER_PASSWORD="${GESTIONE_PASSWORD:-Mivo7315}"
peer=$root/tests/interop/lo_peer.py
# One unmeasured run first, so that LibreOffice is not charged for a cold disk cache or profile.
"$python" "$peer" resave "$full" "$work/lo.xls" >/dev/null 2>&1 || true
i=0
while [ "$i" -lt "$lo_runs" ]; do
    rm -f "$work/lo.xls"
    measure lo "$python" "$peer" resave "$full" "$work/lo.xls"
    i=$((i + 1))
done
lo_saved=$(stat -c %s "$work/lo.xls")
lo_steps=$(tr -d '\n' <"$work/out")

ours_t=$(median "$work/ours" 1); ours_m=$(median "$work/ours" 2)
open_t=$(median "$work/open" 1); export_t=$(median "$work/export" 1)
raw_t=$(median "$work/raw" 1); raw_m=$(median "$work/raw" 2)
lo_t=$(median "$work/lo" 1); lo_m=$(median "$work/lo" 2)

echo "files:"
echo "  $(basename "$full"): $(stat -c %s "$full") bytes; decrypted Workbook stream $plain bytes"
echo "  after our save: $ours_saved bytes; after LibreOffice: $lo_saved bytes"
echo "  soci-200.xls: $(stat -c %s "$data/soci-200.xls") bytes (in $data)"
echo "whole processes, median of the runs (wall time, peak resident memory):"
echo "  ours open + IV1 + save: $ours_t s, $((ours_m / 1024)) MB   [$runs runs: $(runs_of "$work/ours")]"
echo "    inside the last run: $steps"
echo "  raw pass:               $raw_t s, $((raw_m / 1024)) MB   [$runs runs: $(runs_of "$work/raw")]"
echo "  open alone:             $open_t s   [$runs runs: $(runs_of "$work/open")]"
echo "  --esporta Anagrafe:     $export_t s   [$runs runs: $(runs_of "$work/export")]"
echo "  LibreOffice resave:     $lo_t s, $((lo_m / 1024)) MB   [$lo_runs runs: $(runs_of "$work/lo")] ($(basename "$peer"))"
[ -z "$lo_steps" ] || echo "    inside the last run: $lo_steps"
echo "targets (MB = 1024 x 1024 bytes):"
awk -v o="$ours_t" -v r="$raw_t" -v l="$lo_t" -v m="$ours_m" -v p="$plain" -v rm="$raw_m" -v op="$open_t" -v ex="$export_t" 'BEGIN {
    vs_lo = l / o; vs_raw = o / r; limit = 3 * p / 1048576 + 30; mem = m / 1024; rawmem = rm / 1024
    printf "  open + IV1 + save vs raw pass: %.2fx (target at most 1.0x): %s\n", vs_raw, (vs_raw <= 1.0 ? "met" : "MISSED")
    printf "  peak memory vs raw pass: %.1f MB vs %.1f MB + 10 MB: %s\n", mem, rawmem, (mem <= rawmem + 10 ? "met" : "MISSED")
    printf "  --esporta vs open alone: %.2fx (target at most 1.2x): %s\n", ex / op, (ex <= 1.2 * op ? "met" : "MISSED")
    printf "  ours vs LibreOffice: %.1fx faster (target at least 10x): %s\n", vs_lo, (vs_lo >= 10 ? "met" : "MISSED")
    printf "  ours vs raw pass: %.2fx the raw time (target at most 3x): %s\n", vs_raw, (vs_raw <= 3 ? "met" : "MISSED")
    printf "  our peak memory: %.1f MB vs 3 x %.1f MB + 30 MB = %.1f MB: %s\n", mem, p / 1048576, limit, (mem <= limit ? "met" : "MISSED")
}'
