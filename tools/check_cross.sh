#!/usr/bin/env bash
# Cross-builds for arm64 (everything) and armhf (the cores and loader-capture)
# and runs them under qemu-user: the unit tests and golden logs (ctest through
# the toolchain's emulator), loader-capture's GIF, PNG, raw and hash-log bytes
# against the x86-64 build's, every frame of each core through the cross-built
# headless host against the x86-64 host's, and the arm64 EFHC in a window on
# Xvfb and in the terminal. No speed is measured here: qemu is no real CPU.
# usage: tools/check_cross.sh [--build-only] [NATIVE_BUILD_DIR]   (default build-test; its loader-capture and cores are built if needed)
#   --build-only: the cross builds alone, for a later run to find made
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=no
[ "${1:-}" = --build-only ] && { build_only=yes; shift; }
native=${1:-build-test}
jobs=${LOADER_JOBS:-$(nproc)}
fail() { echo "check_cross: $*" >&2; exit 1; }
command -v qemu-aarch64 >/dev/null && command -v qemu-arm >/dev/null || fail "no qemu-user: tools/setup.sh --test"

if [ $build_only = no ]; then
  [ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" >/dev/null
  cmake --build "$native" -j "$jobs" --target loader-capture efhc_libretro efhc2_libretro libretro_host
fi

# One optimised build each, without link-time optimisation, to keep the run short.
tools/cross_build.sh aarch64-linux-gnu build-aarch64 -DLOADER_WERROR=ON -DLOADER_LTO=OFF
tools/cross_build.sh arm-linux-gnueabihf build-armhf -DLOADER_WERROR=ON -DLOADER_LTO=OFF
[ $build_only = no ] || exit 0
# The tests that start a built program themselves (there is no binfmt handler here) run below instead.
for out in build-aarch64 build-armhf; do
  ctest --test-dir "$out" --output-on-failure -j "$jobs" -LE 'e2e|docs' -E 'SessionFramesAreLoaderCaptures'
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# PROGRAM SEED KEYS UNTIL: a key in the ticker, modifiers, a run --until stops.
runs=(
  "EFHC 1 space@8 600"
  "EFHC2 7 shift@2,ctrl-break@3,q@6 600"
  "EFHC 4294967295 = 30"
)
for out in build-aarch64 build-armhf; do
  case $out in build-aarch64) qemu=qemu-aarch64 ;; *) qemu=qemu-arm ;; esac
  for run in "${runs[@]}"; do
    read -r program seed keys until <<<"$run"
    [ "$keys" = "=" ] && keys=
    for side in native cross; do
      mkdir -p "$work/$side"
      if [ $side = native ]; then capture=("$native/loader-capture"); else capture=("$qemu" "$out/loader-capture"); fi
      status=0
      "${capture[@]}" "$program" --quiet --seed "$seed" --keys "$keys" --until "$until" --gif "$work/$side/run.gif" \
        --png "$work/$side/last.png" --raw "$work/$side/run.raw" --hash-log "$work/$side/run.hashlog" \
        >"$work/$side/text-screen.txt" || status=$?
      [ $status -eq 0 ] || [ $status -eq 3 ] || fail "$side loader-capture failed ($status) on $run"
    done
    for file in run.gif last.png run.raw run.hashlog text-screen.txt; do
      cmp -s "$work/native/$file" "$work/cross/$file" || fail "$out/loader-capture's $file differs from x86-64's ($run)"
    done
    echo "check_cross: $out/loader-capture gives x86-64's GIF, PNG, raw, hash log and text: $(wc -l <"$work/native/run.hashlog") frames ($run)"
  done

  # The cores' every frame (CRC), audio and shutdown, as tools/check_windows.sh checks the Windows ones.
  for core_run in "efhc 1 --press shift@100 --press key@560" "efhc2 7 --press button@420 --press polled@600"; do
    read -r core seed presses <<<"$core_run"
    # shellcheck disable=SC2086  # the presses are separate words
    "$native/libretro_host" "$native/libretro/${core}_libretro.so" --seed "$seed" --frames 3000 $presses >"$work/native.log"
    # shellcheck disable=SC2086
    "$qemu" "$out/libretro_host" "$out/libretro/${core}_libretro.so" --seed "$seed" --frames 3000 $presses >"$work/cross.log"
    grep -q '^shutdown at ' "$work/native.log" || fail "$core ($core_run) never asked to shut down"
    cmp -s "$work/native.log" "$work/cross.log" || fail "$out's ${core}_libretro.so differs from x86-64's ($core_run)"
    echo "check_cross: $out/libretro/${core}_libretro.so gives x86-64's frames: $(wc -l <"$work/native.log") lines ($core_run)"
  done
done

# The arm64 programs as a user meets them, through the window and terminal tests, each run under qemu.
for program in EFHC; do
  printf '#!/bin/sh\nexec qemu-aarch64 "%s" "$@"\n' "$PWD/build-aarch64/$program" >"$work/$program"
  chmod +x "$work/$program"
  python3 frontends/window/tests/window_e2e.py "$work/$program" "$program"
  python3 frontends/terminal/tests/terminal_e2e.py "$work/$program" "$program" "$native/loader-capture"
done
