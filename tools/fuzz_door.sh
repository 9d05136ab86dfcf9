#!/usr/bin/env bash
# Builds the door's drop-file reader and caller input with clang under
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes them
# for a bounded time (default 60 s) from the committed seeds (drop files as
# boards write them, telnet negotiation, key sequences). New inputs go to
# build-fuzz-door/corpus, never into the seeds; a crash, a hang or a telnet
# command taken for a key leaves its input in build-fuzz-door/ and fails the script.
#
# With LOADER_FUZZ_BUILD_ONLY=1 it builds and stops (tools/run_tests.sh builds it behind other stages).
#
# Usage: tools/fuzz_door.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz-door -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DLOADER_FUZZ=ON \
  -DLOADER_SANITIZE=ON -DLOADER_WINDOW=OFF -DLOADER_CAPTURE=OFF -DLOADER_LIBRETRO=OFF -DLOADER_TESTS=OFF >/dev/null
cmake --build build-fuzz-door -j 2 --target door_input_fuzz
[ -z "${LOADER_FUZZ_BUILD_ONLY:-}" ] || exit 0

mkdir -p build-fuzz-door/corpus
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz-door/door_input_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -print_final_stats=1 -artifact_prefix=build-fuzz-door/ build-fuzz-door/corpus frontends/door/fuzz/seeds
