#!/usr/bin/env bash
# Cross-builds both libretro cores and the headless host for 64-bit Windows
# with Debian's mingw-w64 (posix threads), runs the host under wine64 and
# checks that every frame's CRC, the audio and the shutdown are the Linux
# host's on the Linux cores, line for line, and the doors on a loopback
# socket (door_caller.exe). The same build makes EFHC.exe,
# EFHC2.exe and their .scr screensavers (with the Linux build's icons), which
# frontends/win32/tests/win32_e2e.py then drives on Xvfb in the same prefix.
# usage: tools/check_windows.sh [--build-only] [LINUX_BUILD_DIR]   (default build-test; built here if needed)
#   --build-only: the cross build alone (the Linux build must be there), for a later run to find made
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=no
[ "${1:-}" = --build-only ] && { build_only=yes; shift; }
linux_build=${1:-build-test}
windows_build=build-windows
jobs=$(nproc)
fail() { echo "check_windows: $*" >&2; exit 1; }

command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "no x86_64-w64-mingw32-g++-posix: apt-get install g++-mingw-w64-x86-64-posix"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64  # Debian's wine64 package alone puts it there
[ -n "$wine" ] || fail "no wine64: apt-get install wine64"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || fail "no zlib for mingw-w64: apt-get install libz-mingw-w64-dev"

command -v makensis >/dev/null || fail "no makensis: apt-get install nsis"
if [ $build_only = no ]; then
  [ -f "$linux_build/CMakeCache.txt" ] || cmake -S . -B "$linux_build" -DLOADER_TESTS=OFF >/dev/null
  cmake --build "$linux_build" -j "$jobs" --target efhc_libretro efhc2_libretro libretro_host loader-capture
fi

work=$(mktemp -d)
out=$work/out
export WINEPREFIX=$work/wine WINEDEBUG=-all
# No menu entries, icons or file types in the user's own desktop for what the prefix installs, and
# no offer to install Wine Mono or Gecko (a dialog on the screen the tests look at).
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wineserver=$(dirname "$wine")/wineserver
cleanup() {
  # The wineservers this script's prefixes started, and nothing else.
  for prefix in "$work/wine" "$work/wine-again" "$work/fresh"; do
    [ -x "$wineserver" ] && [ -d "$prefix" ] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
# One cross build for the cores, the host, the programs, the savers and the installer.
LOADER_WERROR=${LOADER_WERROR:-ON} tools/build_windows.sh --native-build "$linux_build" "$out"
[ $build_only = no ] || exit 0

# The programs and the screensavers as a user meets them. They go first: the
# prefix is made under the test's Xvfb, so Wine's desktop and its idea of the
# screen are the X server's (a prefix made without a display keeps a
# 1024x768 screen that can fail a window's creation). The cores run after, in the same prefix.
status=0
python3 frontends/win32/tests/win32_e2e.py "$windows_build" "$linux_build/loader-capture" "$wine" || status=$?
if [ "$status" -eq 3 ]; then
  # A new prefix under heavy load can open no window at all for minutes; nothing was tested yet.
  "$wineserver" -k 2>/dev/null || true
  export WINEPREFIX=$work/wine-again
  status=0
  python3 frontends/win32/tests/win32_e2e.py "$windows_build" "$linux_build/loader-capture" "$wine" || status=$?
fi
[ "$status" -eq 0 ] || fail "EFHC.exe or EFHC.scr under wine64 failed"

# PROGRAM SEED PRESSES...: a key through the callback, the polled keyboard, a
# button, a lone Shift; each run goes on to the core's request to shut down.
runs=(
  "efhc 1 --press shift@100 --press key@560 --press key@700"
  "efhc2 7 --press button@420 --press polled@600"
  "efhc 4 --press polled@90"
)
for run in "${runs[@]}"; do
  read -r core seed presses <<<"$run"
  # shellcheck disable=SC2086  # the presses are separate words
  "$linux_build/libretro_host" "$linux_build/libretro/${core}_libretro.so" --seed "$seed" --frames 3000 $presses \
    >"$work/linux.log" || fail "the Linux host failed on $core"
  # shellcheck disable=SC2086
  "$wine" "$windows_build/libretro_host.exe" "$windows_build/libretro/${core}_libretro.dll" --seed "$seed" --frames 3000 \
    $presses 2>"$work/wine.err" | tr -d '\r' >"$work/windows.log" || { cat "$work/wine.err" >&2; fail "the Windows host failed on $core"; }
  grep -q '^shutdown at ' "$work/linux.log" || fail "$core ($run) never asked to shut down"
  if ! cmp -s "$work/linux.log" "$work/windows.log"; then
    diff "$work/linux.log" "$work/windows.log" | head -5 >&2
    fail "$core.dll under wine64 differs from $core.so ($run)"
  fi
  echo "check_windows: ${core}_libretro.dll gives the Linux frames: $(wc -l <"$work/linux.log") lines, $(tail -1 "$work/linux.log") ($run)"
done
# The co-thread under the cores keeps each side's floating-point modes and flags through Wine's fibers.
"$wine" "$windows_build/co_thread_fp_check.exe" | tr -d '\r' || fail "the co-thread's fiber switch loses floating-point modes"

# The doors on a loopback socket handed over by DOOR32.SYS (comm type 2), as Mystic and Synchronet for
# Windows hand one: the picture, telnet commands and a NAWS report that are no keys, a key; a caller who
# reads nothing, then hangs up; bad drop files. The GUI program and a console twin.
mkdir -p "$work/door"
door_folder=$("$wine" winepath -w "$work/door" 2>/dev/null | tr -d '\r')
for run in "EFHC.exe key" "EFHC.exe hang-up" "EFHC.exe bad" "EFHC2.com key"; do
  read -r program check <<<"$run"
  "$wine" "$windows_build/door_caller.exe" "$windows_build/$program" "$door_folder" "$check" | tr -d '\r' ||
    fail "$program --door under wine64: $check"
done


# The installer in a fresh prefix: silent install, both programs run from
# where it put them, silent uninstall leaves no file or key of ours.
export WINEPREFIX=$work/fresh
"$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot -i failed in a fresh prefix"
"$wineserver" -w
drive=$WINEPREFIX/drive_c
listing() { (cd "$drive" && find . -path ./users/*/Temp -prune -o -path ./windows/temp -prune -o -print | sort); }
listing >"$work/before.txt"
setup=$(cd "$out" && ls efhc-loaders-*-setup.exe)
"$wine" "$out/$setup" /S || fail "$setup /S failed"
"$wineserver" -w
for file in "Program Files/EFHC loaders/EFHC.exe" "Program Files/EFHC loaders/EFHC2.exe" "Program Files/EFHC loaders/uninstall.exe" \
            "Program Files/EFHC loaders/EFHC.com" "Program Files/EFHC loaders/EFHC2.com" \
            "Program Files/EFHC loaders/BBS.txt" "Program Files/EFHC loaders/install-xtrn.ini" \
            windows/system32/EFHC.scr windows/system32/EFHC2.scr \
            "ProgramData/Microsoft/Windows/Start Menu/Programs/EFHC loaders/EFHC.lnk" \
            "ProgramData/Microsoft/Windows/Start Menu/Programs/EFHC loaders/EFHC2.lnk"; do
  [ -f "$drive/$file" ] || fail "$setup /S put no C:/$file"
done
"$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\EFHC loaders' /v UninstallString >/dev/null 2>&1 ||
  fail "$setup /S registered no uninstaller"
# The installer's and the uninstaller's icon (NSIS's icon 103), drawn by Windows, is the desktop icon's picture.
for program in "$out/$setup" "$drive/Program Files/EFHC loaders/uninstall.exe"; do
  "$wine" "$windows_build/resource_probe.exe" icon "$program" 32 103 2>/dev/null |
    python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
from make_ico import read_png
drawn = bytes.fromhex("".join(sys.stdin.read().split()))
_, _, rgba = read_png(sys.argv[2])
wanted = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
sys.exit(len(drawn) != len(wanted) or max(abs(a - b) for a, b in zip(drawn, wanted)) > 2)
' programs "$linux_build/packaging/icons/32x32/org.example.efhc_loaders.efhc.png" ||
    fail "the icon of $(basename "$program") is not the desktop icon's (red and blue swapped?)"
done
# Apps & features' size, in KiB: about what the folder and the savers hold.
size_kib=$("$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\EFHC loaders' /v EstimatedSize 2>/dev/null |
  sed -n 's/.*REG_DWORD *0x\([0-9a-fA-F]*\).*/\1/p')
[ -n "$size_kib" ] || fail "$setup /S registered no EstimatedSize"
files_kib=$(du -sk --apparent-size "$drive/Program Files/EFHC loaders" "$drive"/windows/system32/EFHC*.scr | awk '{ s += $1 } END { print s }')
(( $((16#$size_kib)) * 10 >= files_kib * 9 && $((16#$size_kib)) * 10 <= files_kib * 11 )) ||
  fail "EstimatedSize is $((16#$size_kib)) KiB, the files $files_kib KiB"
# The Start menu's shortcuts start in the install folder (a shortcut's WORKING_DIR string, as [MS-SHLLINK] lays it out).
for program in EFHC EFHC2; do
  start_in=$(python3 - "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/EFHC loaders/$program.lnk" <<'PY'
import struct
import sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x1:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & 0x2:  # HasLinkInfo
    at += struct.unpack_from("<I", data, at)[0]
unit = 2 if flags & 0x80 else 1  # IsUnicode
for bit in (0x4, 0x8, 0x10):  # NAME_STRING, RELATIVE_PATH, WORKING_DIR
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        text = data[at + 2:at + 2 + count * unit].decode("utf-16-le" if unit == 2 else "latin-1")
        at += 2 + count * unit
        if bit == 0x10:
            print(text.rstrip("\0"))
PY
)
  [ "$start_in" = 'C:\Program Files\EFHC loaders' ] || fail "the $program shortcut starts in \"$start_in\""
done
for program in EFHC EFHC2; do
  for twin in exe com; do
    version=$("$wine" "C:\\Program Files\\EFHC loaders\\$program.$twin" --version | tr -d '\r')
    case $version in "$program "[0-9]*) ;; *) fail "the installed $program.$twin said \"$version\"" ;; esac
  done
  status=0
  "$wine" "C:\\windows\\system32\\$program.scr" /p 2>/dev/null || status=$?
  [ "$status" -eq 2 ] || fail "the installed $program.scr took /p without a window ($status)"
done
"$wine" "C:\\Program Files\\EFHC loaders\\uninstall.exe" /S || fail "the uninstaller failed"
"$wineserver" -w  # the uninstaller runs on from a copy of itself
listing >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >&2 || fail "the uninstaller left files behind (or took others')"
! grep -qi 'EFHC' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || fail "the uninstaller left a registry key of ours"
echo "check_windows: $setup ($(stat -c %s "$out/$setup") bytes) installs and uninstalls silently in a fresh prefix, leaving nothing"
