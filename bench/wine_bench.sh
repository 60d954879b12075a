#!/usr/bin/env bash
# The Windows build against the Linux build in one sitting, after ./build.sh test: the core's
# work a frame (headless, unpaced; rounds alternate so both see the same machine), and the
# paced frame rate in each system's window, under an Xvfb and a wine prefix this script makes
# and ends. Wine is not Windows: these are figures of wine on this machine.
#   bench/wine_bench.sh [BUILD] [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build/test}" && pwd)
rounds=${2:-3}
data=$build/intro/data.kvz
windows=$build/windows/tests/windows
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=:$(cat "$work/display")
wineboot --init >/dev/null 2>&1

echo "core work a frame, headless, 3000 frames from start-up:"
for round in $(seq "$rounds"); do
    echo "  round $round linux   $("$build/bench/frame_work" "$data")"
    echo "  round $round windows $(wine "$windows/frame_work.exe" "$data" | tr -d '\r')"
done
echo "paced in the system's window, 10 s:"
echo "  linux   $("$build/bench/frame_pace" "$data" 10)"
echo "  windows $(wine "$windows/frame_pace.exe" "$data" 10 | tr -d '\r')"
