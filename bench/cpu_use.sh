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
# the widest; the path taken is printed first. CPUS=0,1 keeps the server and the intro on those
# processors (taskset), away from other work.
set -eu
intro=$(cd "${1:-build/test/intro}" && pwd)
seconds=${2:-30}
shift $(($# < 2 ? $# : 2))
work=$(mktemp -d)
printf 'pcm.!default { type hw card 9 }\nctl.!default { type hw card 9 }\n' > "$work/.asoundrc"

pin=""
[ -z "${CPUS:-}" ] || pin="taskset -c $CPUS"
exec 3> "$work/display"
# shellcheck disable=SC2086
$pin Xvfb -displayfd 3 -screen 0 "${SCREEN:-640x480x24}" -nolisten tcp ${XVFB_ARGS:-} > /dev/null 2>&1 &
server=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
display=":$(cat "$work/display")"

cd "$intro"
HOME=$work DISPLAY=$display $pin ./invitation "$@" > /dev/null 2> "$work/said" &
intro_pid=$!
sleep "${SKIP:-0}"
# The first field of each thread's /proc/PID/task/TID/schedstat: its time on a processor in
# nanoseconds, exact where the clock ticks of /proc/PID/stat count in hundredths of a second.
on_cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d", sum }'; }
intro_start=$(on_cpu "$intro_pid")
server_start=$(on_cpu "$server")
start=$(date +%s.%N)
sleep "$seconds"
used=$(($(on_cpu "$intro_pid") - intro_start))
server_used=$(($(on_cpu "$server") - server_start))
stop=$(date +%s.%N)
# The intro names the path when the variable asks for one, once its window is open.
path=$(grep -o 'take the [a-z0-9]* path' "$work/said" | cut -d' ' -f3 || true)
echo "vector path: ${path:-the widest this processor has}"
kill "$intro_pid"
kill "$server"
wait 2> /dev/null || true
rm -rf "$work"
awk -v used="$used" -v server="$server_used" -v start="$start" -v stop="$stop" 'BEGIN {
    wall = stop - start; cpu = used / 1e9; serverCpu = server / 1e9
    printf "cpu %.2f s over %.2f s wall: %.2f %% of one core\n", cpu, wall, 100 * cpu / wall
    printf "X server %.2f s: %.2f %% of one core\n", serverCpu, 100 * serverCpu / wall }'
