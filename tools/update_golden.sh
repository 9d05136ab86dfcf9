#!/bin/sh
# Rewrites the golden frame-hash logs and expected frames in tests/golden after
# an intentional change to what the loaders show. Review the new frames
# (loader-capture --png-dir) before committing them.
#
#   tools/update_golden.sh [BUILD_DIR]     (default: build-golden)
#
# The same as building the CMake target update_golden in any build directory.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-golden"}
cmake -S "$source_dir" -B "$build_dir" -DLOADER_WINDOW=OFF -DLOADER_CAPTURE=ON >/dev/null
cmake --build "$build_dir" --target update_golden
git -C "$source_dir" status --short -- tests/golden
