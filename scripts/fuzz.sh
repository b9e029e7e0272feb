#!/bin/sh
# Longer fuzzing run of the .xls reader, by hand: ./scripts/fuzz.sh [SECONDS] [JOBS]
# Builds in build-fuzz with clang, seeds a corpus from the small test workbooks and runs libFuzzer.
# Crashing inputs land in build-fuzz/fuzz/artifacts/.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
jobs=${2:-1}
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DGESTIONE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_xls_reader >/dev/null

corpus=$build/fuzz/corpus
artifacts=$build/fuzz/artifacts/
mkdir -p "$corpus" "$artifacts"
# The corpus grows across runs; the seeds are copied, never written. The 6 MB one only slows it down.
for f in tests/data/*.xls; do
    if [ "$(stat -c %s "$f")" -lt 1048576 ]; then cp -n "$f" "$corpus/"; fi
done

# Slow unwinding gives full stacks through glib, which the leak suppression needs.
export ASAN_OPTIONS=fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp
# With several jobs libFuzzer writes each worker's log as fuzz-N.log in the current folder.
cd "$build/fuzz"
exec ./fuzz_xls_reader -max_total_time="$seconds" -max_len=131072 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    $( [ "$jobs" -gt 1 ] && echo "-jobs=$jobs -workers=$jobs" ) "$corpus"
