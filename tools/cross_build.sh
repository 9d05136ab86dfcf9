#!/usr/bin/env bash
# Cross-builds for another CPU with Debian's cross compilers and multiarch
# libraries (tools/setup.sh --test installs them); OUT is laid out as a native
# build folder: OUT/EFHC, OUT/loader-capture, OUT/libretro/*_libretro.so.
#   aarch64-linux-gnu    everything: window, terminal, loader-capture with its video module, cores, saver hacks
#   arm-linux-gnueabihf  the libretro cores and loader-capture (32-bit Lakka images)
# usage: tools/cross_build.sh TRIPLET OUT [CMAKE_ARGUMENT...] [-- TARGET...]
# The programs built run here under qemu-user (the toolchain file names it as
# CMake's emulator, so ctest runs the tests through it).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "cross_build: $*" >&2; exit 2; }
[ $# -ge 2 ] || fail "usage: tools/cross_build.sh aarch64-linux-gnu|arm-linux-gnueabihf OUT [CMAKE_ARGUMENT...] [-- TARGET...]"
triplet=$1 out=$2
shift 2
case "$triplet" in
  aarch64-linux-gnu) parts=() ;;
  arm-linux-gnueabihf) parts=(-DLOADER_WINDOW=OFF -DLOADER_TERMINAL=OFF -DLOADER_VIDEO=OFF) ;;
  *) fail "no toolchain for '$triplet': aarch64-linux-gnu or arm-linux-gnueabihf" ;;
esac
command -v "$triplet-g++" >/dev/null || fail "no $triplet-g++: tools/setup.sh --test installs it"
cmake_args=() targets=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do cmake_args+=("$1"); shift; done
[ $# -gt 0 ] && shift && targets=("$@")
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$triplet.cmake" -DCMAKE_BUILD_TYPE=Release \
  "${parts[@]}" "${cmake_args[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$out" -j "${LOADER_JOBS:-$(nproc)}" --target "${targets[@]}"
else
  cmake --build "$out" -j "${LOADER_JOBS:-$(nproc)}"
fi
