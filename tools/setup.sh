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
# `cpack -G DEB` works out the package's dependencies with dpkg-shlibdeps.
build_packages+=(dpkg-dev file)

test_packages=(libgtest-dev python3 xvfb xdotool x11-utils imagemagick)
# The terminal front end's end-to-end test runs in a tmux pane.
test_packages+=(tmux)
# clang with libFuzzer, for tools/fuzz_arguments.sh
test_packages+=(clang libclang-rt-dev)
# The cores in real RetroArch under Xvfb; dbus-run-session gives it the session bus its GameMode library wants.
test_packages+=(retroarch dbus-daemon)
# tools/check_windows.sh: the cores and the host cross-built with mingw-w64 (posix threads), zlib for it, run under wine64.
test_packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)
# tools/check_install.sh: validators for the desktop files, and man.
test_packages+=(desktop-file-utils appstream man-db)
# The screensaver: its end-to-end test runs Debian's XScreenSaver daemon, and
# tools/check_install.sh reads the hacks' settings files with xmllint.
test_packages+=(xscreensaver libxml2-utils)
# The web page (tools/build_web.sh, tools/setup.sh --web): Debian's emscripten,
web_packages=(emscripten)
# which needs acorn for its Node,
web_packages+=(node-acorn)
# and Python to assemble and serve the site.
web_packages+=(python3)
# The web page's browser tests: Debian's Chromium driven by Playwright (playwright-core from npm),
web_test_packages=(chromium)
# on Node 18 or later (Debian 12's own; package-lock.json pins packages that run on it),
web_test_packages+=(nodejs)
# and Debian's Firefox ESR, driven by puppeteer-core 24 (npm) through WebDriver BiDi.
web_test_packages+=(firefox-esr)
# with npm, unless the installed Node brings its own (NodeSource's does, and conflicts with Debian's npm).
command -v npm >/dev/null || web_test_packages+=(npm)

wanted=("${build_packages[@]}")
case "${1:-}" in
  --test) wanted+=("${test_packages[@]}" "${web_packages[@]}" "${web_test_packages[@]}") ;;
  --web) wanted+=("${web_packages[@]}") ;;
  "") ;;
  *) echo "usage: tools/setup.sh [--test|--web]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
# playwright-core and puppeteer-core, exactly as package-lock.json has them, for the browser tests.
install_npm_packages() {
  local modules
  modules="$(dirname "$0")/../node_modules"
  if [ "${1:-}" = --test ] && { [ ! -d "$modules/playwright-core" ] || [ ! -d "$modules/puppeteer-core" ]; }; then
    (cd "$(dirname "$0")/.." && npm ci --no-audit --no-fund)
  fi
}
if [ ${#missing[@]} -eq 0 ]; then install_npm_packages "${1:-}"; exit 0; fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_npm_packages "${1:-}"
