#!/usr/bin/env bash
# Makes the release twice for the release tests: in MADE/first from this build, and in
# MADE/second from a second build of the same sources in another folder (kept for the next
# run), later and under another umask.
#   make_twice.sh MADE RELEASE_SCRIPT PARTS SOURCE GENERATOR COMPILER BUILD_TYPE INVITATION_PARTY_DIR
set -euo pipefail
made=$1 script=$2 parts=$3 source=$4 generator=$5 compiler=$6 type=$7 party=$8
rm -rf "$made/first" "$made/second"
"$script" "$parts" "$made/first" >/dev/null
umask 077
cmake -S "$source" -B "$made/build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE="$type" -DINVITATION_TESTS=OFF -DINVITATION_BENCH=OFF \
    -DINVITATION_PARTY="$party" >/dev/null
cmake --build "$made/build" -j 4 --target release >/dev/null
mv "$made/build/release" "$made/second"
