#!/usr/bin/env bash
# Builds everything for 64-bit Windows with Debian's mingw-w64 and NSIS, in
# one cross build: EFHC.exe, EFHC2.exe, EFHC.scr, EFHC2.scr, the installer
# efhc-loaders-VERSION-setup.exe, the portable efhc-loaders-VERSION-windows.zip
# and the two libretro .dll cores, all put in OUT. A native build first makes
# the icons (frames loader-capture draws, as for the desktop icons).
# The same commit gives the same files: every time inside them (the zip's
# entries, the installer's files) is SOURCE_DATE_EPOCH, by default the
# commit's time, and no build folder's path is compiled in.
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
case $out in /*) ;; *) out=$PWD/$out ;; esac  # makensis reads FILES relative to the script's folder
windows_build=build-windows
jobs=$(nproc)
fail() { echo "build_windows: $*" >&2; exit 1; }

command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "no x86_64-w64-mingw32-g++-posix: run tools/setup.sh --test"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || fail "no zlib for mingw-w64: run tools/setup.sh --test"
command -v makensis >/dev/null || fail "no makensis: run tools/setup.sh --test"
command -v python3 >/dev/null || fail "no python3: run tools/setup.sh --test"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=315532800  # 1980, the zip's first day
fi
export SOURCE_DATE_EPOCH

[ -f "$native_build/CMakeCache.txt" ] || cmake -S . -B "$native_build" -DLOADER_TESTS=OFF >/dev/null
cmake --build "$native_build" -j "$jobs" --target EFHC_pictures EFHC2_pictures
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DLOADER_WINDOW=OFF -DLOADER_TERMINAL=OFF -DLOADER_CAPTURE=OFF -DLOADER_TESTS=OFF -DLOADER_VIDEO=OFF -DLOADER_LIBRETRO=ON \
  -DLOADER_WERROR="${LOADER_WERROR:-OFF}" -DLOADER_WIN32_ICONS="$native_build/packaging/icons" \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$PWD=." -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$PWD=." >/dev/null
# The test and bench helpers (the headless core host, the preview's parent, the icon and resource probe, the
# bare blit, the fibers' check, the door's board and caller) come along.
cmake --build "$windows_build" -j "$jobs" --target EFHC EFHC2 EFHC_scr EFHC2_scr EFHC_console EFHC2_console \
  efhc_libretro efhc2_libretro \
  libretro_host preview_parent resource_probe win32_blit_floor co_thread_fp_check door_caller
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $windows_build/CMakeCache.txt"

# Everything is made in a folder beside OUT and moved in at the end: nothing half-made is left in OUT.
mkdir -p "$out"
staging=$(mktemp -d "$out/.build_windows.XXXXXX")
trap 'rm -rf "$staging"' EXIT
files=$staging/files
mkdir -p "$files"
cp "$windows_build"/EFHC.exe "$windows_build"/EFHC2.exe "$windows_build"/EFHC.com "$windows_build"/EFHC2.com \
  "$windows_build"/EFHC.scr "$windows_build"/EFHC2.scr "$files/"
# Windows' Notepad of old wants CRLF line ends.
sed 's/$/\r/' packaging/windows/README.txt >"$files/README.txt"
sed 's/$/\r/' LICENSE >"$files/LICENSE.txt"
# For a sysop: the doors' page and Synchronet for Windows' install-xtrn.ini, beside the programs.
sed 's/$/\r/' docs/bbs.md >"$files/BBS.txt"
sed 's/$/\r/' packaging/windows/install-xtrn.ini >"$files/install-xtrn.ini"
# The installer keeps each file's time (NSIS's SetDateSave): the commit's.
touch -d "@$SOURCE_DATE_EPOCH" "$files"/*
setup=efhc-loaders-$version-setup.exe
icon=()
[ -f "$windows_build/programs/efhc.ico" ] && icon=(-DICON="$PWD/$windows_build/programs/efhc.ico")
makensis -V2 -DVERSION="$version" -DFILES="$files" -DOUTFILE="$staging/$setup" "${icon[@]}" \
  packaging/windows/efhc_loaders.nsi >/dev/null || fail "makensis failed"
zip_name=efhc-loaders-$version-windows.zip
(cd "$files" && python3 - "$staging/$zip_name" <<'PY'
import os
import sys
import time
import zipfile
names = ["EFHC.exe", "EFHC2.exe", "EFHC.com", "EFHC2.com", "EFHC.scr", "EFHC2.scr", "README.txt", "LICENSE.txt", "BBS.txt",
         "install-xtrn.ini"]
# Each entry dated SOURCE_DATE_EPOCH (in UTC, as zip has no time zone), mode 644, in a fixed order.
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in names:
        entry = zipfile.ZipInfo("efhc-loaders/" + name, stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o100644 << 16
        with open(name, "rb") as f:
            z.writestr(entry, f.read(), compresslevel=9)
PY
)
mv "$files"/EFHC.exe "$files"/EFHC2.exe "$files"/EFHC.com "$files"/EFHC2.com "$files"/EFHC.scr "$files"/EFHC2.scr "$out/"
mv "$staging/$setup" "$staging/$zip_name" "$out/"
cp "$windows_build"/libretro/efhc_libretro.dll "$windows_build"/libretro/efhc2_libretro.dll "$out/"
echo "build_windows: $out: EFHC.exe EFHC2.exe EFHC.com EFHC2.com EFHC.scr EFHC2.scr $setup ($(stat -c %s "$out/$setup") bytes) $zip_name efhc_libretro.dll efhc2_libretro.dll"
