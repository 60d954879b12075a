#!/bin/sh
# The paced intro's CPU and its X server's for several builds at once, each under an Xvfb of
# its own, so every build meets the same load: bench/cpu_use.sh for each build folder given,
# all started together, over the first 10 s (reveal and curtain) and then over 15 s of the main
# phase (from 10 s on; MAIN=S for S seconds), on each vector path in PATHS (default "avx512 avx2 plain"; a build
# without the variable takes its widest). LOAD=1 keeps every core busy meanwhile with one
# spinning process a core at normal priority. CPUS=0,1 runs every server and intro on those
# processors, and LOAD=1 then spins one process on each of them only. ROUNDS (default 1)
# repeats the whole. ARGS are given to every intro, for instance "--scale 2" or "--fullscreen"
# (SCREEN and XVFB_ARGS reach bench/cpu_use.sh).
# Usage: bench/side_by_side.sh build/intro /other/build/intro ...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: bench/side_by_side.sh INTRO_DIR..." >&2; exit 2; }
spinners=""
if [ "${LOAD:-0}" = 1 ]; then
    if [ -n "${CPUS:-}" ]; then
        cpus=$(echo "$CPUS" | tr ',' ' ')
    else
        cpus=$(seq 0 $(($(nproc) - 1)))
    fi
    for cpu in $cpus; do
        taskset -c "$cpu" sh -c 'while :; do :; done' &
        spinners="$spinners $!"
    done
fi
stop() {
    for pid in $spinners; do kill "$pid" 2> /dev/null || true; done
}
trap stop EXIT INT TERM
out=$(mktemp -d)
round=1
while [ "$round" -le "${ROUNDS:-1}" ]; do
    for path in ${PATHS:-avx512 avx2 plain}; do
        for phase in first main; do
            if [ "$phase" = first ]; then skip=0 seconds=10; else skip=10 seconds=${MAIN:-15}; fi
            i=0
            pids=""
            for intro in "$@"; do
                i=$((i + 1))
                # shellcheck disable=SC2086
                INVITATION_VECTOR_PATH=$path SKIP=$skip "$here/cpu_use.sh" "$intro" "$seconds" \
                    ${ARGS:-} > "$out/$i" 2>&1 &
                pids="$pids $!"
            done
            for pid in $pids; do wait "$pid" || true; done
            i=0
            for intro in "$@"; do
                i=$((i + 1))
                intro_use=$(sed -n 's/.*: \([0-9.]*\) % of one core/\1/p' "$out/$i" | head -1)
                server_use=$(sed -n 's/^X server .*: \([0-9.]*\) % of one core/\1/p' "$out/$i")
                echo "round $round $path $phase $intro intro $intro_use server $server_use" \
                    "load $(cut -d' ' -f1 /proc/loadavg)"
            done
        done
    done
    round=$((round + 1))
done
rm -rf "$out"
