#!/usr/bin/env bash
# Builds loader-capture's argument parser with clang under libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes it for a bounded
# time (default 60 s) from the committed seeds. New inputs it finds go to
# build-fuzz/corpus, never into the seeds; a crash leaves its input in
# build-fuzz/ and fails the script.
#
# With LOADER_FUZZ_BUILD_ONLY=1 it builds and stops (tools/run_tests.sh builds it behind other stages).
#
# Usage: tools/fuzz_arguments.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DLOADER_FUZZ=ON \
  -DLOADER_SANITIZE=ON -DLOADER_WINDOW=OFF -DLOADER_TESTS=OFF >/dev/null
cmake --build build-fuzz -j 8 --target capture_arguments_fuzz
[ -z "${LOADER_FUZZ_BUILD_ONLY:-}" ] || exit 0

mkdir -p build-fuzz/corpus
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/capture_arguments_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus frontends/capture/fuzz/seeds
