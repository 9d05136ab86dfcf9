#!/usr/bin/env bash
# Builds everything twice, plainly and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and runs every test in both builds (the browser
# tests once: they test the web page, which emscripten builds, not either build).
# Stages run one after another; the builds only later stages use are made
# behind them (see "Builds behind the stages"). A new stage goes where its
# inputs are ready, as `stage NAME` then its commands; its time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The end-to-end tests drive real programs on the real clock (browsers, RetroArch, Xvfb, tmux): a few at
# a time, so a loaded machine does not make their waits run out.
e2e_jobs=$(( jobs < 4 ? jobs : 4 ))
# The programs' own settings, which a user may keep in their environment, would change what the tests see.
unset LOADER_LOOK LOADER_PRESENTER LOADER_TERMINAL LOADER_COLOURS XSCREENSAVER_WINDOW

# Each stage's wall and CPU time (all its processes'), printed at the end, and on a failure the times so far.
stage_names=() stage_seconds=() stage_cpu_seconds=() stage_name="" stage_start=0 stage_cpu_start=0
cpu_seconds() {  # this shell's (or cpu_of_pid's) and its ended children's user and system time, in whole seconds
  local fields
  read -r -a fields <<<"$(sed 's/^.*) //' "/proc/${cpu_of_pid:-$$}/stat")"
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
  local status=$? i name seconds cpu
  [ -z "$stage_name" ] || { stage_name+=" (failed)"; stage_end; }
  stop_background_builds
  echo "run_tests.sh: stage times on $(nproc) cores (wall m:s, CPU s):" >&2
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %4d:%02d %6d\n' "${stage_names[i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) \
      "${stage_cpu_seconds[i]}" >&2
  done
  printf '  %-28s %4d:%02d %6d\n' total $((SECONDS / 60)) $((SECONDS % 60)) "$(cpu_seconds)" >&2
  echo "  behind the stages, at idle priority:" >&2
  for name in "${background_builds[@]}"; do
    [ -f "build-behind/$name.status" ] || { printf '    %-26s %s\n' "$name" "not done" >&2; continue; }
    read -r status_of_build seconds cpu <"build-behind/$name.status"
    printf '    %-26s %4d:%02d %6d%s\n' "$name" $((seconds / 60)) $((seconds % 60)) "$cpu" \
      "$([ "$status_of_build" = 0 ] || echo " (failed)")" >&2
  done
  return $status
}
# The builds behind the stages (below): on any way out they stop.
background_builds=() builds_pid=""
stop_background_builds() {
  [ -n "$builds_pid" ] || return 0
  if kill -0 "$builds_pid" 2>/dev/null; then kill -- "-$builds_pid" 2>/dev/null || true; fi
  wait "$builds_pid" 2>/dev/null || true
  builds_pid=""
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

# --- Builds behind the stages ---
# What only later stages use is built in the background, one build after another in this order, at idle
# priority (SCHED_IDLE): it takes only the CPU the stages leave idle (the end-to-end tests wait on the real
# clock), so it never slows them. A stage that needs one first says `wait_for_build NAME`. Each build's
# output is in build-behind/NAME.log. A new build: a function build_NAME and its NAME in the list.
# Warnings are errors in every build here: GCC and clang, Release and Debug, the README's own build included
# (build-test is built as the README builds, Release, with the tests). clang's warnings come from its front
# end, the same at every optimisation level (the tree has no assert or NDEBUG), so one clang build covers both.
build_sanitize() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLOADER_SANITIZE=ON -DLOADER_WERROR=ON >/dev/null
  cmake --build build-sanitize -j "$jobs"
}
build_windows() { tools/check_windows.sh --build-only build-test; }
build_cross() { tools/check_cross.sh --build-only build-test; }
build_terminal() {
  cmake -S . -B build-terminal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADER_WERROR=ON -DLOADER_WINDOW=OFF -DLOADER_CAPTURE=OFF >/dev/null
  cmake --build build-terminal -j "$jobs" --target EFHC EFHC2 terminal_tests
}
build_clang() {
  cmake -S . -B build-warnings-clang++-Debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DLOADER_WERROR=ON >/dev/null
  cmake --build build-warnings-clang++-Debug -j "$jobs"
}
build_fuzzers() {
  LOADER_FUZZ_BUILD_ONLY=1 tools/fuzz_arguments.sh
  LOADER_FUZZ_BUILD_ONLY=1 tools/fuzz_terminal.sh
  LOADER_FUZZ_BUILD_ONLY=1 tools/fuzz_door.sh
}
# The Kodi add-ons' zips for x86-64, arm64 and armhf ("Install from zip file"), built and read back.
build_kodi_zips() { tools/kodi_zips.sh build-kodi-zips; }
background_builds=(sanitize windows cross terminal clang fuzzers kodi_zips)

run_background_builds() {
  local name started cpu_started status cpu_of_pid=$BASHPID
  chrt --idle -p 0 "$BASHPID" >/dev/null
  for name in "${background_builds[@]}"; do
    started=$SECONDS cpu_started=$(cpu_seconds) status=0
    # Its own errexit: a subshell on the left of || would run without it.
    ( "build_$name" ) </dev/null >"build-behind/$name.log" 2>&1 &
    wait $! || status=$?
    echo "$status $((SECONDS - started)) $(($(cpu_seconds) - cpu_started))" >"build-behind/$name.status.new"
    mv "build-behind/$name.status.new" "build-behind/$name.status"
  done
  # Held until the run ends, so that its CPU time counts in the total and in no one stage.
  exec sleep infinity
}
start_background_builds() {
  rm -rf build-behind
  mkdir build-behind
  # A process group of its own, so that a failed run ends its builds and nothing else.
  set -m
  run_background_builds &
  builds_pid=$!
  set +m
}
wait_for_build() {  # wait_for_build NAME: until the build NAME is done; a failed one fails the run
  local status seconds cpu
  until [ -f "build-behind/$1.status" ]; do
    kill -0 "$builds_pid" 2>/dev/null || { echo "run_tests.sh: the builds behind the stages ended before $1" >&2; exit 1; }
    sleep 1
  done
  read -r status seconds cpu <"build-behind/$1.status"
  if [ "$status" != 0 ]; then
    tail -n 60 "build-behind/$1.log" >&2
    echo "run_tests.sh: the build $1 failed (status $status; all its output in build-behind/$1.log)" >&2
    exit 1
  fi
}
# --- end of the builds behind the stages ---

stage "plain build"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DLOADER_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
stage "plain unit"
ctest --test-dir build-test --output-on-failure -j "$jobs" -LE e2e
# From here nothing builds in build-test: the builds behind the stages may use it.
start_background_builds
stage "plain e2e"
ctest --test-dir build-test --output-on-failure -j "$e2e_jobs" -L e2e
stage install
# The install as a desktop sees it.
tools/check_install.sh build-test

stage "sanitize unit"
wait_for_build sanitize
# The end-to-end tests turn leak checks off for the window programs themselves: SDL and Mesa keep
# allocations for the process's life.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE e2e
stage "sanitize e2e"
# The browser tests ran above: they test the page emscripten built, whichever build runs them.
ctest --test-dir build-sanitize --output-on-failure -j "$e2e_jobs" -L e2e -LE web

stage windows
# The libretro cores cross-built for Windows, run under wine64: the Linux host's frames.
wait_for_build windows
tools/check_windows.sh build-test
stage deb
# The Debian packages: built (without their unit tests: they ran above), lintian clean, installed, used, purged.
tools/check_deb.sh
stage "kodi zips"
wait_for_build kodi_zips
stage cross
# --- Other CPUs: arm64 and armhf cross-built and run under qemu-user, held to this build's frames. ---
wait_for_build cross
tools/check_cross.sh build-test
# --- end of other CPUs ---

stage terminal-only
# The terminal on its own: it builds and passes its tests without SDL, and its programs link no SDL.
wait_for_build terminal
build-terminal/terminal_tests --gtest_brief=1
if ldd build-terminal/EFHC | grep -q -i sdl; then
  echo "run_tests.sh: the terminal-only EFHC links SDL" >&2
  exit 1
fi
stage "clang warnings"
wait_for_build clang

stage fuzz
# --- Fuzzing: each fuzzer a minute from its seeds, as many side by side as there are cores (each one
# process on one core). A new fuzzer: its command in the list and its build in build_fuzzers. ---
wait_for_build fuzzers
fuzz_runs=(
  "tools/fuzz_arguments.sh 60"  # the argument, key and time parsers
  "tools/fuzz_terminal.sh 60"   # what a terminal sends back (keys, probe answers)
  "tools/fuzz_door.sh 60"       # the door's drop files and caller input
)
fuzz_pids=()
fuzz_failed=0
for i in "${!fuzz_runs[@]}"; do
  if [ ${#fuzz_pids[@]} -ge "$jobs" ]; then wait "${fuzz_pids[0]}" || fuzz_failed=1; fuzz_pids=("${fuzz_pids[@]:1}"); fi
  # shellcheck disable=SC2086  # the command and its arguments are separate words
  ${fuzz_runs[i]} >"build-behind/fuzz-$i.log" 2>&1 &
  fuzz_pids+=($!)
done
for pid in "${fuzz_pids[@]}"; do wait "$pid" || fuzz_failed=1; done
for i in "${!fuzz_runs[@]}"; do
  echo "run_tests.sh: ${fuzz_runs[i]} (all of it in build-behind/fuzz-$i.log):" >&2
  grep -a -E '^(stat::|INFO: Running with entropic|Done [0-9]+ runs)' "build-behind/fuzz-$i.log" >&2 || true
done
if [ "$fuzz_failed" != 0 ]; then
  for i in "${!fuzz_runs[@]}"; do tail -n 40 "build-behind/fuzz-$i.log" >&2; done
  echo "run_tests.sh: a fuzzer failed (the end of each one's output above)" >&2
  exit 1
fi
# --- end of fuzzing ---
stage_end
