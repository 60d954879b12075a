#!/bin/sh
# invitation-capture over one whole pass (reveal, curtain, 15 pages, closing: 8,116 frames,
# 135.3 s at 60 frames a second): wall and CPU time, times real time, and what it wrote, for
# drawing only, PNG frames, the 1x video and the 3x upload video.
# Usage: bench/capture_speed.sh [build/test/intro] [scratch folder, default a new one in /dev/shm]
set -eu
intro=$(cd "${1:-build/test/intro}" && pwd)
work=${2:-$(mktemp -d /dev/shm/capture-speed-XXXXXX)}
mkdir -p "$work"
pass="--escape-at 7815"
real=135.27

measure() {
    name=$1
    shift
    start=$(date +%s.%N)
    # shellcheck disable=SC2086 # the pass's options are words
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$intro/invitation-capture" $pass "$@" > /dev/null
    stop=$(date +%s.%N)
    awk -v name="$name" -v start="$start" -v stop="$stop" -v real="$real" \
        '{ wall = stop - start; printf "%-22s %7.1f s wall  %7.1f s user  %6.1f s system  %6.1f x real time\n", name, wall, $1, $2, real / wall }' \
        "$work/cpu"
}

cd "$intro"
measure "drawing only"
measure "PNG frames" --frames 0-8115 --out "$work/png"
files=$(find "$work/png" -name 'frame-*.png' | wc -l)
bytes=$(du -b -c "$work/png"/frame-*.png | tail -1 | cut -f1)
echo "  $files files, $((bytes / files)) bytes a frame"
rm -rf "$work/png"
measure "1x video" --video "$work/pass.mp4"
echo "  $(stat -c %s "$work/pass.mp4") bytes"
measure "3x upload video" --scale 3 --video "$work/pass3.mp4"
echo "  $(stat -c %s "$work/pass3.mp4") bytes"
ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate,profile,bit_rate \
    -of csv=p=0 "$work/pass3.mp4"
rm -f "$work/pass.mp4" "$work/pass3.mp4" "$work/cpu"
