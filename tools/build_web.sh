#!/usr/bin/env bash
# Builds the web page with emscripten into build-web/site/: index.html with
# its script, wasm and favicon, the web app manifest, its icons and the service
# worker, and efhc.html / efhc2.html, one file each with the wasm inlined, that
# play when opened from disk. The icons and the picture a shared link shows
# (card.png) are frames of the programs themselves: loader-capture and
# scale_picture are built natively for them. The pages' link cards name the
# home page the CMake setting LOADER_HOMEPAGE_URL gives (from the environment
# when set there, as the desktop build's metainfo does).
#   tools/build_web.sh [--serve]   --serve: then serve it on http://127.0.0.1:8000/
set -euo pipefail
cd "$(dirname "$0")/.."
serve=no
case "${1:-}" in
  --serve) serve=yes ;;
  "") ;;
  *) echo "usage: tools/build_web.sh [--serve]" >&2; exit 2 ;;
esac
for tool in emcc python3; do
  command -v "$tool" >/dev/null || { echo "build_web.sh: $tool not found; run tools/setup.sh --web" >&2; exit 1; }
done
# Debian's emscripten finds its acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# The script goes through Closure, google-closure-compiler as package-lock.json pins it.
export EM_CLOSURE_COMPILER=$PWD/node_modules/.bin/google-closure-compiler
[ -x "$EM_CLOSURE_COMPILER" ] || { echo "build_web.sh: no google-closure-compiler in node_modules; run tools/setup.sh --web" >&2; exit 1; }

homepage=()
[ -n "${LOADER_HOMEPAGE_URL:-}" ] && homepage=("-DLOADER_HOMEPAGE_URL=$LOADER_HOMEPAGE_URL")
emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=MinSizeRel "${homepage[@]}" >/dev/null
cmake --build build-web/cmake -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake -S . -B build-web/native -DCMAKE_BUILD_TYPE=Release -DLOADER_TESTS=OFF -DLOADER_VIDEO=OFF >/dev/null
cmake --build build-web/native -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target loader-capture scale_picture

site=build-web/site
staging=$(mktemp -d build-web/site.XXXXXX)
trap 'rm -rf "$staging"' EXIT
# The icons: EFHC2 with seed 7 at 241.5 s (the frame the desktop screenshot
# shows), cut to a letter falling beside a stack of five rows, 6:5 so it is
# square on the 4:3 screen. A few letters on black keep the PNGs small; the
# glowing field of EFHC is noise and would weigh ten times as much.
mkdir "$staging/icons" "$staging/site"
status=0
build-web/native/loader-capture EFHC2 --seed 7 --keys= --until 241.5 --png "$staging/icons/frame.png" || status=$?
if [ "$status" -ne 3 ]; then echo "build_web.sh: loader-capture did not stop at --until (status $status)" >&2; exit 1; fi
for size in 192 512; do
  build-web/native/scale_picture "$staging/icons/frame.png" 212 31 60 50 "$size" "$size" "$staging/icons/icon-$size.png"
done
# The link card: EFHC's glowing word (seed 1 at 600 s, the desktop screenshot's
# frame), the 4:3 screen 630 high in the middle of 1200x630 on black.
status=0
build-web/native/loader-capture EFHC --seed 1 --keys= --until 600 --png "$staging/icons/card-frame.png" || status=$?
if [ "$status" -ne 3 ]; then echo "build_web.sh: loader-capture did not stop at --until (status $status)" >&2; exit 1; fi
build-web/native/scale_picture "$staging/icons/card-frame.png" 0 0 320 200 840 630 "$staging/icons/card.png" 1200 630
python3 tools/web_pages.py frontends/web build-web/cmake "$staging/icons" "$staging/site"
rm -rf "$staging/icons"
chmod 755 "$staging/site"
rm -rf "$site"
mv "$staging/site" "$site"
rm -rf "$staging"
trap - EXIT
echo "build_web.sh: built $site"

if [ "$serve" = yes ]; then
  echo "build_web.sh: serving on http://127.0.0.1:8000/ (Ctrl+C stops)"
  cd "$site" && exec python3 -m http.server 8000 --bind 127.0.0.1
fi
