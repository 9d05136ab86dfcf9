#!/bin/sh
# The CRT look's cost in the window: EFHC (the field) and EFHC2 (its falling
# letters), each at 1440x1080 on the window surface, plain and --look crt,
# all four side by side under one Xvfb for the same time; Xvfb's own work is
# counted for none. The goal: the CRT look at most 2x the plain look's CPU.
#
# Usage: bench/crt_bench.sh [BUILD_DIR] [SECONDS]   (default build-release, 12)
# Needs: xvfb, time (/usr/bin/time), coreutils timeout.
set -eu
# Figures printed and read with a decimal point, whatever the locale (awk and printf(1) follow LC_NUMERIC).
export LC_ALL=C

build_dir=${1:-build-release}
seconds=${2:-12}

for tool in Xvfb /usr/bin/time timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "crt_bench: $tool is missing (Debian: xvfb time coreutils)" >&2; exit 1; }
done
for program in EFHC EFHC2; do
    [ -x "$build_dir/$program" ] || { echo "crt_bench: $build_dir/$program not built" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "crt_bench: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

measure() {  # name program [arguments...]
    name=$1
    shift
    /usr/bin/time -f "%U %S %M" -o "$work/$name.time" timeout -s TERM "$seconds" "$@" \
        --seed 1 --presenter surface --window 1440x1080 >"$work/$name.out" 2>"$work/$name.err" || true
}
# The figures are /usr/bin/time's last line (above it: timeout's status).
cpu() {
    line=$(tail -n 1 "$work/$1.time")
    echo "$line" | grep -Eq '^[0-9.]+ [0-9.]+ [0-9]+$' || { echo "crt_bench: no figures for $1" >&2; cat "$work/$1.err" >&2; exit 1; }
    echo "$line" | awk '{ print $1 + $2, $3 }'
}

measure efhc "$build_dir/EFHC" &
a=$!
measure efhc_crt "$build_dir/EFHC" --look crt &
b=$!
measure efhc2 "$build_dir/EFHC2" &
c=$!
measure efhc2_crt "$build_dir/EFHC2" --look crt &
d=$!
wait $a $b $c $d

echo "CRT benchmark: $seconds s a program, 1440x1080 windows on the window surface, side by side under Xvfb"
echo "(goal: --look crt at most 2x the plain look's CPU)"
for program in efhc efhc2; do
    { cpu "$program"; cpu "${program}_crt"; } | awk -v name="$program" 'NR == 1 { plain = $1; rss = $2 }
        NR == 2 { printf "  %-6s plain CPU %6.2f s  crt CPU %6.2f s  crt/plain %.2fx   peak RSS %5.1f / %5.1f MiB\n",
                  toupper(name), plain, $1, $1 / plain, rss / 1024, $2 / 1024 }'
done
