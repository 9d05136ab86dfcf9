#!/bin/sh
# CPU time and peak memory of EFHC in a window, next to the SDL floor: a
# program that does only what any SDL2 program must to stream a changing
# 320x200 screen at the same size, rate and renderer setup.
# Both run side by side under one Xvfb for the same time; Xvfb's own work
# is counted for neither. Two rounds: SDL's own choice of renderer (OpenGL
# on Mesa's llvmpipe under Xvfb, whose threads cost most of the time), then
# SDL's software renderer, where the programs' own work shows more.
#
# Usage: bench/window_bench.sh [BUILD_DIR] [SECONDS]   (default build-window, 20)
# Needs: xvfb, time (/usr/bin/time), coreutils timeout.
set -eu

build_dir=${1:-build-window}
seconds=${2:-20}
efhc="$build_dir/EFHC"
floor="$build_dir/sdl_floor"

for tool in Xvfb /usr/bin/time timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "window_bench: $tool is missing (Debian: xvfb time coreutils)" >&2; exit 1; }
done
for program in "$efhc" "$floor"; do
    [ -x "$program" ] || { echo "window_bench: $program not built (cmake --build $build_dir)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "window_bench: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# timeout ends each with SIGTERM; /usr/bin/time counts the program (its
# child) and reports the largest resident set among them.
measure() {  # name program
    /usr/bin/time -f "%U %S %M" -o "$work/$1.time" timeout -s TERM "$seconds" "$2" >/dev/null 2>"$work/$1.err" || true
}

# /usr/bin/time puts "Command exited with non-zero status 124" (timeout's
# status) above the figures; they are its last line.
figures() { tail -n 1 "$work/$1.time"; }
report() {  # name label
    figures "$1" | grep -Eq '^[0-9.]+ [0-9.]+ [0-9]+$' || { echo "window_bench: no figures for $2" >&2; cat "$work/$1.err" >&2; exit 1; }
    figures "$1" | awk -v name="$2" '{
        printf "  %-10s CPU %7.2f s (user %.2f + sys %.2f)   peak RSS %6.1f MiB\n", name, $1 + $2, $1, $2, $3 / 1024 }'
}

round() {  # label
    measure efhc "$efhc" &
    efhc_job=$!
    measure floor "$floor" &
    floor_job=$!
    wait "$efhc_job" "$floor_job"
    echo "renderer: $1"
    report efhc EFHC
    report floor sdl_floor
    { figures efhc; figures floor; } | awk 'NR == 1 { cpu = $1 + $2; rss = $3 } NR == 2 {
        printf "  ratio      CPU %.3fx   peak RSS %.3fx   (goal: CPU within 1.15x)\n", cpu / ($1 + $2), rss / $3 }'
}

echo "window benchmark: $seconds s a round under Xvfb $DISPLAY (1280x1024), side by side"
round "SDL's choice"
SDL_RENDER_DRIVER=software
export SDL_RENDER_DRIVER
round "software"
