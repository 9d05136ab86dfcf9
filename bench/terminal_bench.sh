#!/bin/sh
# CPU cores, bytes and frames a second of EFHC and EFHC2 in the terminal, each mode
# (blocks in 24-bit, 256 and 16 colours, sixel, kitty) on a pseudo-terminal of
# 160x60 cells, all side by side for the same time. Goals for blocks at
# 160x60: at most 0.05 cores, at most 300 KB/s for EFHC, and at most 100 KB/s
# for EFHC in 256 colours. Three more runs read
# their terminal only at a slow rate, as over a slow link: fewer frames go out,
# and a key still ends it as quickly.
#
# Usage: bench/terminal_bench.sh [BUILD_DIR] [SECONDS]   (default build, 20)
set -eu
# Figures printed and read with a decimal point, whatever the locale (awk and printf(1) follow LC_NUMERIC).
export LC_ALL=C
build_dir=${1:-build}
seconds=${2:-20}
for program in EFHC EFHC2; do
    [ -x "$build_dir/$program" ] || { echo "terminal_bench: $build_dir/$program not built" >&2; exit 1; }
done
exec python3 "$(dirname "$0")/terminal_bench.py" "$build_dir" "$seconds" 160x60
