#!/usr/bin/env bash
# Builds everything for 64-bit Windows with Debian's mingw-w64 and NSIS, in
# one cross build: EFHC.exe, EFHC2.exe, EFHC.scr, EFHC2.scr, the installer
# efhc-loaders-VERSION-setup.exe, the portable efhc-loaders-VERSION-windows.zip
# and the two libretro .dll cores, all put in OUT. A native build first makes
# the icons (frames loader-capture draws, as for the desktop icons).
# usage: tools/build_windows.sh [--native-build DIR] OUT   (DIR default build-windows-native)
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=build-windows-native
if [ "${1:-}" = --native-build ]; then
  native_build=${2:?usage: tools/build_windows.sh [--native-build DIR] OUT}
  shift 2
fi
[ $# -eq 1 ] || { echo "usage: tools/build_windows.sh [--native-build DIR] OUT" >&2; exit 2; }
case $native_build in /*) ;; *) native_build=$PWD/$native_build ;; esac
out=$1
windows_build=build-windows
jobs=$(nproc)
fail() { echo "build_windows: $*" >&2; exit 1; }

command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "no x86_64-w64-mingw32-g++-posix: run tools/setup.sh --test"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || fail "no zlib for mingw-w64: run tools/setup.sh --test"
command -v makensis >/dev/null || fail "no makensis: run tools/setup.sh --test"
command -v python3 >/dev/null || fail "no python3: run tools/setup.sh --test"

[ -f "$native_build/CMakeCache.txt" ] || cmake -S . -B "$native_build" -DLOADER_TESTS=OFF >/dev/null
cmake --build "$native_build" -j "$jobs" --target EFHC_pictures EFHC2_pictures
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DLOADER_WINDOW=OFF -DLOADER_TERMINAL=OFF -DLOADER_CAPTURE=OFF -DLOADER_TESTS=OFF -DLOADER_VIDEO=OFF -DLOADER_LIBRETRO=ON \
  -DLOADER_WERROR="${LOADER_WERROR:-OFF}" -DLOADER_WIN32_ICONS="$native_build/packaging/icons" >/dev/null
# The test and bench helpers (the headless core host, the preview's parent, the bare blit, the fibers' check) come along.
cmake --build "$windows_build" -j "$jobs" --target EFHC EFHC2 EFHC_scr EFHC2_scr efhc_libretro efhc2_libretro \
  libretro_host preview_parent win32_blit_floor co_thread_fp_check
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $windows_build/CMakeCache.txt"

# Everything is made in a folder beside OUT and moved in at the end: nothing half-made is left in OUT.
mkdir -p "$out"
staging=$(mktemp -d "$out/.build_windows.XXXXXX")
trap 'rm -rf "$staging"' EXIT
files=$staging/files
mkdir -p "$files"
cp "$windows_build"/EFHC.exe "$windows_build"/EFHC2.exe "$windows_build"/EFHC.scr "$windows_build"/EFHC2.scr "$files/"
# Windows' Notepad of old wants CRLF line ends.
sed 's/$/\r/' packaging/windows/README.txt >"$files/README.txt"
sed 's/$/\r/' LICENSE >"$files/LICENSE.txt"
setup=efhc-loaders-$version-setup.exe
icon=()
[ -f "$windows_build/programs/efhc.ico" ] && icon=(-DICON="$PWD/$windows_build/programs/efhc.ico")
makensis -V2 -DVERSION="$version" -DFILES="$files" -DOUTFILE="$staging/$setup" "${icon[@]}" \
  packaging/windows/efhc_loaders.nsi >/dev/null || fail "makensis failed"
zip_name=efhc-loaders-$version-windows.zip
(cd "$files" && python3 - "$staging/$zip_name" <<'PY'
import sys
import zipfile
names = ["EFHC.exe", "EFHC2.exe", "EFHC.scr", "EFHC2.scr", "README.txt", "LICENSE.txt"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in names:
        z.write(name, "efhc-loaders/" + name)
PY
)
mv "$files"/EFHC.exe "$files"/EFHC2.exe "$files"/EFHC.scr "$files"/EFHC2.scr "$out/"
mv "$staging/$setup" "$staging/$zip_name" "$out/"
cp "$windows_build"/libretro/efhc_libretro.dll "$windows_build"/libretro/efhc2_libretro.dll "$out/"
echo "build_windows: $out: EFHC.exe EFHC2.exe EFHC.scr EFHC2.scr $setup ($(stat -c %s "$out/$setup") bytes) $zip_name efhc_libretro.dll efhc2_libretro.dll"
