#!/bin/sh
# Start-up benchmark, by hand: ./scripts/bench-startup.sh
# Builds in build-bench-startup (Release), writes a workbook with 200 members and one with a full
# Anagrafe (65,535 members), then times whole processes on the offscreen platform, from launch to
# the end right after the conditions window is first painted (GESTIONE_BENCH_EXIT_AFTER_PAINT),
# against a bare Qt window of the same size in the same run. BENCH_RUNS (default 15) rounds, medians.
# Target: at most 1.5 times the bare window on 200 members. Then, on the full workbook, the shaping the
# start-up does after the open (headings, "@" formats, panes, column fit), timed inside the process
# (median of the runs); target: at most a quarter of the open.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench-startup
runs=${BENCH_RUNS:-15}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target gestione bench_make_workbook bench_startup bench_bare_window bench_shaping >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
for members in 200 65535; do
    mkdir -p "$work/$members-soci"
    "$build/bench/bench_make_workbook" "$work/$members-soci/Gestione.xls" "$members"
done

echo "Avvio fino alla prima pittura della finestra delle condizioni, offscreen, mediana di $runs avvii"
"$build/bench/startup/bench_startup" "$runs" "$build/src/gestione" "$build/bench/startup/bench_bare_window" \
    "$work/200-soci" "$work/65535-soci"

shaping=$work/shaping
i=0
while [ "$i" -lt "$runs" ]; do
    cp "$work/65535-soci/Gestione.xls" "$work/shaped.xls"
    "$build/bench/bench_shaping" "$work/shaped.xls" 2>>"$shaping"
    i=$((i + 1))
done
echo
echo "Apertura e forma dell'archivio pieno (65535 soci), nel processo, mediana di $runs:"
sort -k5 -n "$shaping" | awk '{ line[NR] = $0 } END { print "  " line[int((NR + 1) / 2)] }'
mo=$(sort -k2 -n "$shaping" | awk '{ v[NR] = $2 } END { print v[int((NR + 1) / 2)] }')
ms=$(sort -k5 -n "$shaping" | awk '{ v[NR] = $5 } END { print v[int((NR + 1) / 2)] }')
awk -v mo="$mo" -v ms="$ms" 'BEGIN {
    printf "  forma / apertura: %.2f (obiettivo al massimo 0.25): %s\n", ms / mo, (ms <= 0.25 * mo ? "raggiunto" : "MANCATO")
}'
