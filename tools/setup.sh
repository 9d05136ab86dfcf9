#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --test, the ones the
# tests need). As root it installs what is missing; otherwise it prints the
# exact command to run and stops.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev zlib1g-dev)
# The hash log's CRC-32 (libdeflate_crc32).
build_packages+=(libdeflate-dev)
test_packages=(libgtest-dev python3 xvfb xdotool x11-utils imagemagick)
# clang with libFuzzer, for tools/fuzz_arguments.sh
test_packages+=(clang libclang-rt-dev)
# tools/check_install.sh: validators for the desktop files, man, and dpkg-shlibdeps for the .deb.
test_packages+=(desktop-file-utils appstream man-db dpkg-dev file)

wanted=("${build_packages[@]}")
case "${1:-}" in
  --test) wanted+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: tools/setup.sh [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
