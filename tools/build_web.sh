#!/usr/bin/env bash
# Builds the web page with emscripten into build-web/site/: index.html with
# its script, wasm and favicon, and efhc.html / efhc2.html, one file each with
# the wasm inlined, that play when opened from disk.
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

emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build-web/cmake -j "$(nproc)"

site=build-web/site
staging=$(mktemp -d build-web/site.XXXXXX)
trap 'rm -rf "$staging"' EXIT
python3 tools/web_pages.py frontends/web build-web/cmake "$staging"
chmod 755 "$staging"
rm -rf "$site"
mv "$staging" "$site"
trap - EXIT
echo "build_web.sh: built $site"

if [ "$serve" = yes ]; then
  echo "build_web.sh: serving on http://127.0.0.1:8000/ (Ctrl+C stops)"
  cd "$site" && exec python3 -m http.server 8000 --bind 127.0.0.1
fi
