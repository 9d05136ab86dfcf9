#!/bin/sh
# CPU time and peak memory of EFHC.exe in a 1280x960 window under wine64
# against a bare Win32 program of ours (bench/win32_blit_floor.cpp: a still
# 320x200 picture blitted with StretchDIBits to the same size every frame, at
# the same rate), both side by side under one Xvfb for the same time, in one
# prefix. Wine's server and Xvfb are counted for neither. Also the sizes of
# the installer and the .zip from tools/build_windows.sh.
#
# Usage: bench/win32_bench.sh [WINDOWS_BUILD_DIR] [SECONDS] [OUT_DIR]   (default build-windows, 30; OUT_DIR: build_windows.sh's)
# Needs: wine64, xvfb, procps (pgrep).
set -eu
# Figures printed and read with a decimal point, whatever the locale (awk and printf(1) follow LC_NUMERIC).
export LC_ALL=C

build_dir=${1:-build-windows}
seconds=${2:-30}
out_dir=${3:-}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
for tool in Xvfb pgrep "$wine"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "win32_bench: $tool is missing (Debian: wine64 xvfb procps)" >&2; exit 1; }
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
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "win32_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
"$wine" wineboot -i >/dev/null 2>&1
"$(dirname "$wine")/wineserver" -w

# The Windows programs run as processes of their own names; their CPU and
# peak memory come from /proc after $seconds of running side by side.
"$wine" "$build_dir/EFHC.exe" --seed 1 --window 1280x960 >/dev/null 2>&1 &
"$wine" "$build_dir/win32_blit_floor.exe" >/dev/null 2>&1 &
find_pid() { for _ in $(seq 300); do p=$(pgrep -f "$1" | head -1); [ -n "$p" ] && { echo "$p"; return; }; sleep 0.1; done; }
efhc_pid=$(find_pid 'EFHC\.exe --seed 1')
floor_pid=$(find_pid 'win32_blit_floor\.exe')
[ -n "$efhc_pid" ] && [ -n "$floor_pid" ] || { echo "win32_bench: the programs did not start" >&2; exit 1; }
start_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
efhc_start=$(start_ticks "$efhc_pid")
floor_start=$(start_ticks "$floor_pid")
sleep "$seconds"  # a benchmark's fixed measuring time, not a wait for something
ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$ticks" -v s="$2" '{ printf "%.2f", ($14 + $15 - s) / t }' "/proc/$1/stat"; }
memory_of() { awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
efhc_cpu=$(cpu_of "$efhc_pid" "$efhc_start")
floor_cpu=$(cpu_of "$floor_pid" "$floor_start")
efhc_memory=$(memory_of "$efhc_pid")
floor_memory=$(memory_of "$floor_pid")
kill "$efhc_pid" "$floor_pid" 2>/dev/null || true
echo "win32_bench: ${seconds} s at 1280x960 under wine64, side by side:"
echo "  EFHC.exe           CPU ${efhc_cpu} s, peak memory ${efhc_memory} MiB"
echo "  win32_blit_floor   CPU ${floor_cpu} s, peak memory ${floor_memory} MiB"
awk -v a="$efhc_cpu" -v b="$floor_cpu" 'BEGIN { if (b > 0) printf "  EFHC.exe / floor: %.2f (goal: at most 1)\n", a / b }'
if [ -n "$out_dir" ]; then
    for file in "$out_dir"/efhc-loaders-*-setup.exe "$out_dir"/efhc-loaders-*-windows.zip; do
        [ -f "$file" ] && echo "  $(basename "$file"): $(stat -c %s "$file") bytes"
    done
fi
