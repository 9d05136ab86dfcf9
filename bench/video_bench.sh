#!/bin/sh
# Wall time of loader-capture --video on a Release build: 60 virtual seconds of
# EFHC at VGA's 70.086 frames a second, as .mkv at its own 640x400 (goal:
# under 1/10 of real time, 6 s) and as .mp4 at 1440x1080 (goal: under 1/4,
# 15 s), with .webm and the other sizes alongside. Also each file's size, per
# minute of video.
#
#   bench/video_bench.sh [BUILD_DIR] [RUNS]   (default: build-video-bench, 1 run; best run counts)
set -eu
# Figures printed and read with a decimal point, whatever the locale (awk and printf(1) follow LC_NUMERIC).
export LC_ALL=C
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-video-bench"}
runs=${2:-1}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLOADER_CAPTURE=ON \
    -DLOADER_SANITIZE=OFF -DLOADER_TESTS=OFF >/dev/null
if ! cmake --build "$build_dir" --target loader-capture >"$build_dir/video_bench_build.log" 2>&1; then
    cat "$build_dir/video_bench_build.log" >&2
    exit 1
fi
tool="$build_dir/loader-capture"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

virtual_seconds=60
common="EFHC --seed 1 --keys= --until $virtual_seconds --quiet"

bench_name=video_bench
. "$source_dir/bench/best_seconds.sh"

echo "loader-capture --video, $virtual_seconds virtual seconds of EFHC, best of $runs, one after another:"
echo "  file                    wall s   of real time   MB a minute"
measure() {  # name goal_text args...
    name=$1
    goal=$2
    shift 2
    seconds=$(best_seconds "$tool" $common --video "$scratch/$name" "$@")
    bytes=$(wc -c <"$scratch/$name")
    printf '  %-22s %7.2f   %12s   %11.1f  %s\n' "$name $*" "$seconds" \
        "1/$(echo "$virtual_seconds / $seconds" | bc -l | xargs printf '%.1f')" \
        "$(echo "$bytes / 1000000 * 60 / $virtual_seconds" | bc -l)" "$goal"
    rm -f "$scratch/$name"
}
measure v.mkv "(goal: under 1/10)"
measure v.mp4 "(goal: under 1/4)"
measure v.webm ""
measure s2.mkv "" --scale 2
measure s1.mkv "" --scale 1
measure s2.mp4 "" --scale 2
