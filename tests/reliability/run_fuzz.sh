#!/bin/sh
# Runs a fuzzer on a seed corpus of one of our own files and copies of it cut short (for our
# module, at the points where its header, patterns and samples end): without SECONDS each
# input of the corpus once (the tests), with SECONDS a search from it for that long (the fuzz
# target).
# usage: run_fuzz.sh FUZZER SEED WORK_DIR [SECONDS]
set -eu
fuzzer=$1
seed=$2
work=$3
seconds=${4:-}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/found"
cp "$seed" "$work/corpus/whole"
size=$(wc -c <"$seed")
for cut in 17 60 80 336 345 1000 2000 $((size / 2)) $((size - 1)); do
    head -c "$cut" "$seed" >"$work/corpus/cut-$cut"
done
if [ -z "$seconds" ]; then
    exec "$fuzzer" -rss_limit_mb=2048 -timeout=20 "$work/corpus"/*
fi
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$work/found/" -print_final_stats=1 "$work/corpus"
