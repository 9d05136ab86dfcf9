#!/bin/sh
# Wall time of loader-capture on a Release build: 60 virtual seconds of EFHC
# at 70 frames a second, to --hash-log (goal: at most 0.02 s) and to --gif at the
# default scale 2 (goal: at most 0.3 s); a virtual hour at one frame a second to
# --hash-log, of EFHC (goal: at most 0.1 s) and of EFHC2 (at most 0.07 s).
# Whole processes, so the start-up counts too.
#
#   bench/capture_bench.sh [BUILD_DIR] [RUNS]   (default: build-capture-bench, 3 runs; best run counts)
set -eu
# Figures printed and read with a decimal point, whatever the locale (awk and printf(1) follow LC_NUMERIC).
export LC_ALL=C
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-capture-bench"}
runs=${2:-3}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLOADER_CAPTURE=ON \
    -DLOADER_SANITIZE=OFF >/dev/null
if ! cmake --build "$build_dir" --target loader-capture >"$build_dir/capture_bench_build.log" 2>&1; then
    cat "$build_dir/capture_bench_build.log" >&2
    exit 1
fi
tool=$(find "$build_dir" -name loader-capture -type f -perm -u+x | head -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bench_name=capture_bench
. "$source_dir/bench/best_seconds.sh"

virtual_seconds=60
common="EFHC --seed 1 --keys= --until $virtual_seconds --rate 70"
hash_s=$(best_seconds "$tool" $common --hash-log "$scratch/bench.log")
gif_s=$(best_seconds "$tool" $common --gif "$scratch/bench.gif")
gif_bytes=$(wc -c <"$scratch/bench.gif")
frames=$(wc -l <"$scratch/bench.log")
hour="--seed 1 --keys= --until 3600 --rate 1"
efhc_hour_s=$(best_seconds "$tool" EFHC $hour --hash-log "$scratch/hour.log")
efhc2_hour_s=$(best_seconds "$tool" EFHC2 $hour --hash-log "$scratch/hour.log")

echo "loader-capture, $virtual_seconds virtual seconds of EFHC at 70 Hz ($frames frames), best of $runs:"
printf '  --hash-log   %6.3f s wall  (%5.0fx real time; goal at most 0.02 s)\n' "$hash_s" \
    "$(echo "$virtual_seconds / $hash_s" | bc -l)"
printf '  --gif        %6.3f s wall  (%5.0fx real time; goal at most 0.3 s); %s bytes\n' "$gif_s" \
    "$(echo "$virtual_seconds / $gif_s" | bc -l)" "$gif_bytes"
echo "a virtual hour at 1 Hz to --hash-log, best of $runs:"
printf '  EFHC         %6.3f s wall  (%5.0fx real time; goal at most 0.1 s)\n' "$efhc_hour_s" \
    "$(echo "3600 / $efhc_hour_s" | bc -l)"
printf '  EFHC2        %6.3f s wall  (%5.0fx real time; goal at most 0.07 s)\n' "$efhc2_hour_s" \
    "$(echo "3600 / $efhc2_hour_s" | bc -l)"
