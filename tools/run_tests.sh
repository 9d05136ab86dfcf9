#!/usr/bin/env bash
# Builds everything twice, plainly and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The end-to-end tests drive real programs on the real clock (browsers, RetroArch, Xvfb, tmux): a few at
# a time, so a loaded machine does not make their waits run out.
e2e_jobs=$(( jobs < 4 ? jobs : 4 ))

# Each stage's wall and CPU time (all its processes'), printed at the end, and on a failure the times so far.
stage_names=() stage_seconds=() stage_cpu_seconds=() stage_name="" stage_start=0 stage_cpu_start=0
cpu_seconds() {  # this shell's and its ended children's user and system time, in whole seconds
  local fields
  read -r -a fields <<<"$(sed 's/^.*) //' "/proc/$$/stat")"
  echo $(( (fields[11] + fields[12] + fields[13] + fields[14]) / $(getconf CLK_TCK) ))
}
stage() {  # stage NAME: ends the stage before (if any) and starts NAME
  stage_end
  stage_name=$1 stage_start=$SECONDS stage_cpu_start=$(cpu_seconds)
  echo "=== run_tests.sh: $stage_name" >&2
}
stage_end() {
  [ -n "$stage_name" ] || return 0
  stage_names+=("$stage_name") stage_seconds+=($((SECONDS - stage_start)))
  stage_cpu_seconds+=($(($(cpu_seconds) - stage_cpu_start)))
  stage_name=""
}
print_stage_times() {
  local status=$? i
  [ -z "$stage_name" ] || { stage_name+=" (failed)"; stage_end; }
  echo "run_tests.sh: stage times on $(nproc) cores (wall m:s, CPU s):" >&2
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %4d:%02d %6d\n' "${stage_names[i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) \
      "${stage_cpu_seconds[i]}" >&2
  done
  printf '  %-28s %4d:%02d %6d\n' total $((SECONDS / 60)) $((SECONDS % 60)) "$(cpu_seconds)" >&2
  return $status
}
trap print_stage_times EXIT

stage web
# The web page, which the browser tests load; from npm the build needs google-closure-compiler, the tests
# playwright-core, puppeteer-core and axe-core.
if command -v emcc >/dev/null && command -v node >/dev/null; then
  for package in google-closure-compiler playwright-core puppeteer-core axe-core; do
    [ -d "node_modules/$package" ] || { npm ci --no-audit --no-fund; break; }
  done
  tools/build_web.sh
else
  echo "run_tests.sh: no emscripten or Node: the web page is neither built nor tested" >&2
fi

# Warnings are errors in every build here: GCC and clang, Release and Debug, the README's own build included.
# clang's warnings come from its front end, the same at every optimisation level (the tree has no assert or
# NDEBUG), so one clang build covers both.
stage "plain build"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADER_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
stage "plain unit"
ctest --test-dir build-test --output-on-failure -j "$jobs" -LE e2e
stage "plain e2e"
ctest --test-dir build-test --output-on-failure -j "$e2e_jobs" -L e2e
stage install
# The install as a desktop sees it.
tools/check_install.sh build-test
stage deb
# The Debian packages: built (without their unit tests: they ran above), lintian clean, installed, used, purged.
tools/check_deb.sh
stage windows
# The libretro cores cross-built for Windows, run under wine64: the Linux host's frames.
tools/check_windows.sh build-test
stage cross
# --- Other CPUs: arm64 and armhf cross-built and run under qemu-user, held to this build's frames. ---
tools/check_cross.sh build-test
# --- end of other CPUs ---

stage terminal-only
# The terminal on its own: it builds and passes its tests without SDL, and its programs link no SDL.
cmake -S . -B build-terminal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADER_WERROR=ON -DLOADER_WINDOW=OFF -DLOADER_CAPTURE=OFF >/dev/null
cmake --build build-terminal -j "$jobs" --target EFHC EFHC2 terminal_tests
build-terminal/terminal_tests --gtest_brief=1
if ldd build-terminal/EFHC | grep -q -i sdl; then
  echo "run_tests.sh: the terminal-only EFHC links SDL" >&2
  exit 1
fi

stage "warnings builds"
for compiler_and_type in "g++ Release" "clang++ Debug"; do
  read -r compiler type <<<"$compiler_and_type"
  cmake -S . -B "build-warnings-$compiler-$type" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$compiler" \
    -DLOADER_WERROR=ON >/dev/null
  cmake --build "build-warnings-$compiler-$type" -j "$jobs"
done

stage "sanitize build"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLOADER_SANITIZE=ON -DLOADER_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# The end-to-end tests turn leak checks off for the window programs themselves: SDL and Mesa keep
# allocations for the process's life.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "sanitize unit"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE e2e
stage "sanitize e2e"
ctest --test-dir build-sanitize --output-on-failure -j "$e2e_jobs" -L e2e

stage "fuzz arguments"
# The argument parser under libFuzzer for a minute.
tools/fuzz_arguments.sh 60
stage "fuzz terminal"
# What a terminal sends back (keys, probe answers) under libFuzzer for a minute.
tools/fuzz_terminal.sh 60
stage_end
