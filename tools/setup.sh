#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --test, the ones the
# tests need). As root it installs what is missing; otherwise it prints the
# exact command to run and stops.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev zlib1g-dev)
test_packages=(libgtest-dev python3 xvfb xdotool x11-utils imagemagick)
build_packages+=(libsixel-dev)  # sixel graphics for the terminal front end
test_packages+=(tmux)  # the terminal front end's end-to-end test runs in a tmux pane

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
