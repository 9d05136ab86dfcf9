#!/bin/sh
# CPU time and peak memory of EFHC in a window against a bare SDL2 program
# (bench/sdl_floor.cpp: SDL's default renderer, a streaming texture scaled
# nearest to the letterbox, no render target) showing a picture that changes
# every frame at the same size and rate. All programs of a round run side by
# side under one Xvfb for the same time; Xvfb's own work is counted for none.
#
# Rounds: the default window size (1280x1024 desktop), a window filling a
# 1920x1080 desktop, and a still screen (EFHC's window unmapped, so nothing
# is drawn: the cost of the loop itself, in cores). EFHC runs with the
# presenter it picks itself (the window surface on Mesa's llvmpipe) and
# forced to the GPU path; given an older build, its EFHC runs alongside
# at the default size too.
#
# Usage: bench/window_bench.sh [BUILD_DIR] [SECONDS] [OLD_BUILD_DIR]   (default build-release, 12)
# Needs: xvfb, xdotool, time (/usr/bin/time), coreutils timeout.
set -eu
# Figures printed and read with a decimal point, whatever the locale (awk and printf(1) follow LC_NUMERIC).
export LC_ALL=C

build_dir=${1:-build-release}
seconds=${2:-12}
old_dir=${3:-}
efhc="$build_dir/EFHC"
floor="$build_dir/sdl_floor"

for tool in Xvfb xdotool /usr/bin/time timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "window_bench: $tool is missing (Debian: xvfb xdotool time coreutils)" >&2; exit 1; }
done
for program in "$efhc" "$floor" ${old_dir:+"$old_dir/EFHC"}; do
    [ -x "$program" ] || { echo "window_bench: $program not built" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
stop_xvfb() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}
cleanup() {
    stop_xvfb || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_xvfb() {  # WIDTHxHEIGHT
    rm -f "$work/display"
    # Xvfb picks a free display itself and writes its number.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "window_bench: Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}

# timeout ends each with SIGTERM; /usr/bin/time counts the program (its
# child) and reports its largest resident set.
measure() {  # name program [arguments...]
    name=$1
    shift
    /usr/bin/time -f "%U %S %M" -o "$work/$name.time" timeout -s TERM "$seconds" "$@" >"$work/$name.out" 2>"$work/$name.err" || true
}

# /usr/bin/time puts "Command exited with non-zero status 124" (timeout's
# status) above the figures; they are its last line.
figures() { tail -n 1 "$work/$1.time"; }
check_figures() {  # name
    figures "$1" | grep -Eq '^[0-9.]+ [0-9.]+ [0-9]+$' || { echo "window_bench: no figures for $1" >&2; cat "$work/$1.err" >&2; exit 1; }
}
# One line: CPU seconds, peak RSS and both as ratios to the floor.
report() {  # name label
    check_figures "$1"
    { figures floor; figures "$1"; } | awk -v name="$2" 'NR == 1 { cpu = $1 + $2; rss = $3 } NR == 2 {
        printf "  %-22s CPU %6.2f s  peak RSS %6.1f MiB   ratio to the floor: CPU %.3fx  RSS %.3fx\n",
               name, $1 + $2, $3 / 1024, ($1 + $2) / cpu, $3 / rss }'
}

round() {  # label [arguments for every program...]
    label=$1
    shift
    measure efhc "$efhc" "$@" &
    jobs_running=$!
    measure efhc_gpu "$efhc" --presenter gpu "$@" &
    jobs_running="$jobs_running $!"
    # The older build takes no options: it joins the default-size round only.
    if [ -n "$old_dir" ] && [ $# -eq 0 ]; then
        measure efhc_old "$old_dir/EFHC" "$@" &
        jobs_running="$jobs_running $!"
    fi
    measure floor "$floor" "$@" &
    jobs_running="$jobs_running $!"
    wait $jobs_running
    echo "$label"
    check_figures floor
    figures floor | awk '{ printf "  %-22s CPU %6.2f s  peak RSS %6.1f MiB\n", "sdl_floor", $1 + $2, $3 / 1024 }'
    report efhc "EFHC (its own choice)"
    report efhc_gpu "EFHC --presenter gpu"
    if [ -n "$old_dir" ] && [ $# -eq 0 ]; then report efhc_old "EFHC before"; fi
}

echo "window benchmark: $seconds s a program, side by side under Xvfb"
start_xvfb 1280x1024
round "default window size on a 1280x1024 desktop (goal: CPU <= 0.25x, RSS <= 32 MB)"
stop_xvfb
start_xvfb 1920x1080
# Xvfb has no window manager to make a window fullscreen: a window the desktop's size stands in.
round "a 1920x1080 window filling a 1920x1080 desktop (goal: CPU <= 0.35x)" --window 1920x1080
stop_xvfb

# The still screen: CPU time over the last part of the run, after the window is unmapped.
start_xvfb 1280x1024
"$efhc" >"$work/still.out" 2>&1 &
still_pid=$!
xdotool search --sync --name '^EFHC$' windowunmap >/dev/null
sleep 1
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$still_pid/stat"; }
before=$(cpu_ticks)
sleep "$seconds"
after=$(cpu_ticks)
kill "$still_pid"
wait "$still_pid" 2>/dev/null || true
echo "still screen (EFHC's window unmapped, goal <= 0.02 cores)"
awk -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "  EFHC                   %.4f cores (%d ticks of 1/%d s in %d s)\n", t / hz / s, t, hz, s }'
