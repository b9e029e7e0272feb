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
# The corpus grows across runs; the seeds are copied, never written: whole compound files, from
# tests/data and the real-world corpus, those under 1 MB (larger ones only slow every run down).
find tests/data -type f -iname '*.xls' -size -1024k | while read -r f; do
    cp -n "$f" "$corpus/$(printf '%s' "$f" | tr '/' '_')"
done

# With several jobs libFuzzer writes each worker's log as fuzz-N.log in the current folder.
cd "$build/fuzz"
exec ./fuzz_xls_reader -max_total_time="$seconds" -max_len=1048576 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    $( [ "$jobs" -gt 1 ] && echo "-jobs=$jobs -workers=$jobs" ) "$corpus"
