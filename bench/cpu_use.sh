#!/bin/sh
# CPU use of the real intro, paced at 60 frames a second under an Xvfb started here: user +
# system time of the whole process (both threads) over the wall time. The music plays into
# the sound kit's silent output (the default device names a card that does not exist), which
# takes the mix at the real rate; ALSA's null device would take any amount at once, so the
# player would mix far ahead and the figure would count that too.
# The X server's CPU over the same time is printed too: it does the enlarging in full screen.
# Usage: bench/cpu_use.sh [build/test/intro] [seconds] [intro options...]
# SCREEN sets the server's screen (default 640x480x24); XVFB_ARGS adds server arguments, for
# instance "-extension RENDER" to have the converters enlarge the frame. SKIP=S starts the
# measure S seconds after the intro (5.5 s passes the reveal and the curtain).
# INVITATION_VECTOR_PATH=plain|avx2|avx512 runs the intro's pixel loops on that path instead of
# the widest; the path taken is printed first.
set -eu
intro=$(cd "${1:-build/test/intro}" && pwd)
seconds=${2:-30}
shift $(($# < 2 ? $# : 2))
work=$(mktemp -d)
printf 'pcm.!default { type hw card 9 }\nctl.!default { type hw card 9 }\n' > "$work/.asoundrc"

exec 3> "$work/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 "${SCREEN:-640x480x24}" -nolisten tcp ${XVFB_ARGS:-} > /dev/null 2>&1 &
server=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
display=":$(cat "$work/display")"

cd "$intro"
HOME=$work DISPLAY=$display ./invitation "$@" > /dev/null 2> "$work/said" &
intro_pid=$!
sleep "${SKIP:-0}"
intro_start=$(awk '{ print $14 + $15 }' "/proc/$intro_pid/stat")
ticks=$(getconf CLK_TCK)
server_start=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
start=$(date +%s.%N)
sleep "$seconds"
# Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks.
used=$(awk -v start="$intro_start" '{ print $14 + $15 - start }' "/proc/$intro_pid/stat")
server_used=$(awk -v start="$server_start" '{ print $14 + $15 - start }' "/proc/$server/stat")
stop=$(date +%s.%N)
# The intro names the path when the variable asks for one, once its window is open.
path=$(grep -o 'take the [a-z0-9]* path' "$work/said" | cut -d' ' -f3 || true)
echo "vector path: ${path:-the widest this processor has}"
kill "$intro_pid"
kill "$server"
wait 2> /dev/null || true
rm -rf "$work"
awk -v used="$used" -v server="$server_used" -v ticks="$ticks" -v start="$start" \
    -v stop="$stop" 'BEGIN {
    wall = stop - start; cpu = used / ticks; serverCpu = server / ticks
    printf "cpu %.2f s over %.2f s wall: %.2f %% of one core\n", cpu, wall, 100 * cpu / wall
    printf "X server %.2f s: %.2f %% of one core\n", serverCpu, 100 * serverCpu / wall }'
