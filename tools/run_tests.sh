#!/usr/bin/env bash
# Builds everything twice, plainly and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The end-to-end tests drive real programs on the real clock (browsers, RetroArch, Xvfb, tmux): a few at
# a time, so a loaded machine does not make their waits run out.
e2e_jobs=$(( jobs < 4 ? jobs : 4 ))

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
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADER_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" -LE e2e
ctest --test-dir build-test --output-on-failure -j "$e2e_jobs" -L e2e
# The install as a desktop sees it.
tools/check_install.sh build-test
# The Debian packages: built (without their unit tests: they ran above), lintian clean, installed, used, purged.
tools/check_deb.sh
# The Kodi add-ons' zips for x86-64, arm64 and armhf ("Install from zip file"), read back.
tools/kodi_zips.sh build-kodi-zips
# The libretro cores cross-built for Windows, run under wine64: the Linux host's frames.
tools/check_windows.sh build-test
# --- Other CPUs: arm64 and armhf cross-built and run under qemu-user, held to this build's frames. ---
tools/check_cross.sh build-test
# --- end of other CPUs ---

# The terminal on its own: it builds and passes its tests without SDL, and its programs link no SDL.
cmake -S . -B build-terminal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADER_WERROR=ON -DLOADER_WINDOW=OFF -DLOADER_CAPTURE=OFF >/dev/null
cmake --build build-terminal -j "$jobs" --target EFHC EFHC2 terminal_tests
build-terminal/terminal_tests --gtest_brief=1
if ldd build-terminal/EFHC | grep -q -i sdl; then
  echo "run_tests.sh: the terminal-only EFHC links SDL" >&2
  exit 1
fi

for compiler_and_type in "g++ Release" "clang++ Debug"; do
  read -r compiler type <<<"$compiler_and_type"
  cmake -S . -B "build-warnings-$compiler-$type" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$compiler" \
    -DLOADER_WERROR=ON >/dev/null
  cmake --build "build-warnings-$compiler-$type" -j "$jobs"
done

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLOADER_SANITIZE=ON -DLOADER_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# The end-to-end tests turn leak checks off for the window programs themselves: SDL and Mesa keep
# allocations for the process's life.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE e2e
ctest --test-dir build-sanitize --output-on-failure -j "$e2e_jobs" -L e2e

# The argument parser under libFuzzer for a minute.
tools/fuzz_arguments.sh 60
# What a terminal sends back (keys, probe answers) under libFuzzer for a minute.
tools/fuzz_terminal.sh 60
# The door's drop files and caller input under libFuzzer for a minute.
tools/fuzz_door.sh 60
