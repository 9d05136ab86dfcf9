#!/usr/bin/env bash
# Builds the terminal's key-byte reader and probe-answer parsers with clang
# under libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes
# them for a bounded time (default 60 s) from the committed seeds of real
# answers. New inputs go to build-fuzz-terminal/corpus, never into the seeds;
# a crash, a hang or an answer taken for a key leaves its input in
# build-fuzz-terminal/ and fails the script.
#
# With LOADER_FUZZ_BUILD_ONLY=1 it builds and stops (tools/run_tests.sh builds it behind other stages).
#
# Usage: tools/fuzz_terminal.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz-terminal -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DLOADER_FUZZ=ON \
  -DLOADER_SANITIZE=ON -DLOADER_WINDOW=OFF -DLOADER_CAPTURE=OFF -DLOADER_TESTS=OFF >/dev/null
cmake --build build-fuzz-terminal -j 2 --target terminal_replies_fuzz
[ -z "${LOADER_FUZZ_BUILD_ONLY:-}" ] || exit 0

mkdir -p build-fuzz-terminal/corpus
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz-terminal/terminal_replies_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -print_final_stats=1 -artifact_prefix=build-fuzz-terminal/ build-fuzz-terminal/corpus frontends/terminal/fuzz/seeds
