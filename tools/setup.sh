#!/usr/bin/env bash
# Installs the Debian packages the build needs (with --web, the ones the web
# page's build needs; with --test, everything the tests need). As root it
# installs what is missing; otherwise it prints the exact command to run and stops.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libsdl2-dev libgif-dev libpng-dev zlib1g-dev)
# The screensaver draws into a window another X client made (Xlib).
build_packages+=(libx11-dev)
# loader-capture --video (optional: without them the build has no video)
build_packages+=(libavformat-dev libavcodec-dev libavutil-dev libswscale-dev)
# The hash log's CRC-32 (libdeflate_crc32).
build_packages+=(libdeflate-dev)
# Sixel graphics for the terminal front end.
build_packages+=(libsixel-dev)
# libretro.h for the libretro cores (/usr/include/libretro-common).
build_packages+=(retroarch-dev)
# dpkg-architecture (where the libretro cores go), and file for tools/check_install.sh.
build_packages+=(dpkg-dev file)
# The Kodi add-ons: Kodi 20's add-on headers, and the GL the screensaver draws with.
build_packages+=(kodi-addons-dev libgl-dev)

test_packages=(libgtest-dev python3 xvfb xdotool x11-utils imagemagick)
# The terminal front end's end-to-end test runs in a tmux pane.
test_packages+=(tmux)
# The door's end-to-end test: a board's stdio door under socat, called with Debian's telnet.
test_packages+=(socat telnet)
# loader-capture --ans drawn by another decoder (its test).
test_packages+=(ansilove)
# clang with libFuzzer, for tools/fuzz_arguments.sh
test_packages+=(clang libclang-rt-dev)
# The cores in real RetroArch under Xvfb; dbus-run-session gives it the session bus its GameMode library wants.
test_packages+=(retroarch dbus-daemon)
# tools/check_windows.sh: the cores and the host cross-built with mingw-w64 (posix threads), zlib for it, run under wine64.
test_packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)
# The Debian packages (dpkg-buildpackage on debian/, dh with CMake) and lintian, which tools/check_deb.sh holds them to.
test_packages+=(debhelper lintian)
# dpkg-buildpackage insists on build-essential; tools/build_deb.sh takes the tracked files with git.
test_packages+=(build-essential git)
# tools/build_windows.sh: the Windows installer, made with NSIS.
test_packages+=(nsis)
# tools/check_install.sh: validators for the desktop files, and man.
test_packages+=(desktop-file-utils appstream man-db)
# The screensaver: its end-to-end test runs Debian's XScreenSaver daemon, and
# tools/check_install.sh reads the hacks' settings files with xmllint.
test_packages+=(xscreensaver libxml2-utils)
# The Kodi add-ons in Debian's Kodi 20 with kodi-game-libretro; kodi-send starts the saver through
# Kodi's EventServer; Debian's ping-pong saver is the CPU benchmark's baseline.
test_packages+=(kodi kodi-game-libretro kodi-eventclients-kodi-send kodi-screensaver-pingpong)
# Kodi hands a game keys (and pads' buttons) through peripheral.joystick's button maps.
test_packages+=(kodi-peripheral-joystick)
# The web page (tools/build_web.sh, tools/setup.sh --web): Debian's emscripten,
web_packages=(emscripten)
# which needs acorn for its Node,
web_packages+=(node-acorn)
# and Python to assemble and serve the site; npm brings the Closure compiler
# its script goes through (google-closure-compiler, as package-lock.json pins it),
# unless the installed Node brings its own npm.
web_packages+=(python3)
command -v npm >/dev/null || web_packages+=(npm)
# The web page's browser tests: Debian's Chromium driven by Playwright (playwright-core from npm),
web_test_packages=(chromium)
# on Node 18 or later (Debian 12's own; package-lock.json pins packages that run on it),
web_test_packages+=(nodejs)
# and Debian's Firefox ESR, driven by puppeteer-core 24 (npm) through WebDriver BiDi.
web_test_packages+=(firefox-esr)
# The fonts the browser tests draw with, whatever else the machine has (two monospace ones: the page's
# controls must clear the picture with either).
web_test_packages+=(fonts-dejavu-core fonts-noto-mono)

# --- Other CPUs (tools/cross_build.sh, tools/check_cross.sh) ---
# Debian's cross compilers, qemu-user to run what they build, and the
# multiarch libraries: arm64 for everything, armhf for the cores and loader-capture.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
cross_packages+=(libsdl2-dev:arm64 libgif-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 libx11-dev:arm64
  libavformat-dev:arm64 libavcodec-dev:arm64 libavutil-dev:arm64 libswscale-dev:arm64 libdeflate-dev:arm64
  libsixel-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64)
cross_packages+=(libgif-dev:armhf libpng-dev:armhf zlib1g-dev:armhf libdeflate-dev:armhf libgtest-dev:armhf
  libstdc++6:armhf)
# The Kodi screensaver on GLES for the Pis' Kodi (tools/kodi_zips.sh).
cross_packages+=(libgles-dev:arm64 libgles-dev:armhf)
# --- end of other CPUs ---

wanted=("${build_packages[@]}")
case "${1:-}" in
  --test) wanted+=("${test_packages[@]}" "${web_packages[@]}" "${web_test_packages[@]}" "${cross_packages[@]}") ;;
  --web) wanted+=("${web_packages[@]}") ;;
  "") ;;
  *) echo "usage: tools/setup.sh [--test|--web]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
# The npm packages, exactly as package-lock.json has them: the Closure compiler for
# the web build, playwright-core, puppeteer-core and axe-core for the browser tests.
install_npm_packages() {
  local modules package
  modules="$(dirname "$0")/../node_modules"
  [ "${1:-}" = --test ] || [ "${1:-}" = --web ] || return 0
  for package in google-closure-compiler playwright-core puppeteer-core axe-core; do
    if [ ! -d "$modules/$package" ]; then
      (cd "$(dirname "$0")/.." && npm ci --no-audit --no-fund)
      return
    fi
  done
}
if [ ${#missing[@]} -eq 0 ]; then install_npm_packages "${1:-}"; exit 0; fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run:" >&2
  add_architectures=""
  if [ "${1:-}" = --test ]; then
    for arch in arm64 armhf; do
      dpkg --print-foreign-architectures | grep -qx "$arch" || add_architectures+="sudo dpkg --add-architecture $arch && "
    done
  fi
  echo "  ${add_architectures}sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# The multiarch packages are served once dpkg knows their architectures.
if [ "${1:-}" = --test ]; then
  for arch in arm64 armhf; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_npm_packages "${1:-}"
