#!/bin/sh
# CPU time and peak memory of EFHC.exe in a 1280x960 window under wine64
# against a bare Win32 program of ours (bench/win32_blit_floor.cpp: a still
# 320x200 picture blitted with StretchDIBits to the same size every frame, at
# the same rate), both side by side under one Xvfb for the same time, in one
# prefix. Wine's server and Xvfb are counted for neither. Also the sizes of
# the installer and the .zip from tools/build_windows.sh.
#
# Usage: bench/win32_bench.sh [WINDOWS_BUILD_DIR] [SECONDS] [OUT_DIR]   (default build-windows, 30; OUT_DIR: build_windows.sh's)
# Needs: wine64, xvfb, time (/usr/bin/time), coreutils timeout.
set -eu

build_dir=${1:-build-windows}
seconds=${2:-30}
out_dir=${3:-}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
for tool in Xvfb /usr/bin/time timeout "$wine"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "win32_bench: $tool is missing (Debian: wine64 xvfb time coreutils)" >&2; exit 1; }
done
for program in "$build_dir/EFHC.exe" "$build_dir/win32_blit_floor.exe"; do
    [ -f "$program" ] || { echo "win32_bench: $program not built (tools/build_windows.sh, target win32_blit_floor)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
cleanup() {
    [ -d "$WINEPREFIX" ] && "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "win32_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
"$wine" wineboot -i >/dev/null 2>&1
"$(dirname "$wine")/wineserver" -w

# NAME COMMAND...: CPU seconds and peak memory over $seconds, in the background.
measure() {
    name=$1
    shift
    /usr/bin/time -f "%U %S %M" -o "$work/$name.time" timeout -s KILL "$seconds" "$@" >/dev/null 2>&1 &
}
measure efhc "$wine" "$build_dir/EFHC.exe" --seed 1 --window 1280x960
measure floor "$wine" "$build_dir/win32_blit_floor.exe"
wait_for() { for _ in $(seq $((seconds * 20 + 200))); do [ -s "$work/$1.time" ] && return; sleep 0.1; done; }
wait_for efhc
wait_for floor
read_cpu() { awk 'END { printf "%.2f", $1 + $2 }' "$work/$1.time"; }
read_memory() { awk 'END { printf "%.1f", $3 / 1024 }' "$work/$1.time"; }
efhc_cpu=$(read_cpu efhc)
floor_cpu=$(read_cpu floor)
echo "win32_bench: ${seconds} s at 1280x960 under wine64, side by side:"
echo "  EFHC.exe           CPU ${efhc_cpu} s, peak memory $(read_memory efhc) MiB"
echo "  win32_blit_floor   CPU ${floor_cpu} s, peak memory $(read_memory floor) MiB"
awk -v a="$efhc_cpu" -v b="$floor_cpu" 'BEGIN { if (b > 0) printf "  EFHC.exe / floor: %.2f (goal: at most 1)\n", a / b }'
if [ -n "$out_dir" ]; then
    for file in "$out_dir"/efhc-loaders-*-setup.exe "$out_dir"/efhc-loaders-*-windows.zip; do
        [ -f "$file" ] && echo "  $(basename "$file"): $(stat -c %s "$file") bytes (installer goal: under 1 MiB)"
    done
fi
