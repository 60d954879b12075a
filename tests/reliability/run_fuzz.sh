#!/bin/sh
# Fuzzes the sound kit's module loading for a bounded time, from a seed corpus of our own
# module and copies of it cut at the points where its header, patterns and samples end.
# usage: run_fuzz.sh FUZZER MODULE WORK_DIR SECONDS
set -eu
fuzzer=$1
module=$2
work=$3
seconds=$4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/found"
cp "$module" "$work/corpus/whole.xm"
size=$(wc -c <"$module")
for cut in 17 60 80 336 345 1000 2000 $((size / 2)) $((size - 1)); do
    head -c "$cut" "$module" >"$work/corpus/cut-$cut.xm"
done
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$work/found/" -print_final_stats=1 "$work/corpus"
