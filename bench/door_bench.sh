#!/bin/sh
# CPU cores and bytes a second of EFHC and EFHC2 as doors (--door, with no line
# speed, at 38400 and at 2400 bps) against the terminal's 24-bit blocks, each on
# a pseudo-terminal of 80x25, all side by side for the same time.
#
# Usage: bench/door_bench.sh [BUILD_DIR] [SECONDS]   (default build, 20)
set -eu
build_dir=${1:-build}
seconds=${2:-20}
for program in EFHC EFHC2; do
    [ -x "$build_dir/$program" ] || { echo "door_bench: $build_dir/$program not built" >&2; exit 1; }
done
exec python3 "$(dirname "$0")/door_bench.py" "$build_dir" "$seconds"
