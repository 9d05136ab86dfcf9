#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks it as a desktop would:
# the installed programs run, the desktop entries and metainfo validate, the man
# pages render without warnings, the icons have their sizes, the libretro cores
# and their .info files are where RetroArch looks, the screensaver hacks and
# their XScreenSaver settings and MATE entries name programs that are there,
# the README's pictures are beside it. loader-capture --video is checked with
# its video module and with it removed (one line, exit 2). The Debian packages:
# tools/check_deb.sh. usage: tools/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: tools/check_install.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "check_install: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
app_prefix=$(sed -n 's/^LOADER_APP_ID_PREFIX:STRING=//p' "$build/CMakeCache.txt")
share=$root/usr/share

for program in EFHC EFHC2 loader-capture; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not installed"
  out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\", not \"$program $version\""
  "$root/usr/bin/$program" --help >"$work/help.txt" || fail "$program --help failed"
  grep -q "^usage: $program " "$work/help.txt" || fail "$program --help printed no usage line"
  status=0
  "$root/usr/bin/$program" --no-such-option >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" = 2 ] && [ ! -s "$work/out.txt" ] && [ "$(wc -l <"$work/err.txt")" = 1 ] ||
    fail "$program --no-such-option: exit $status, not 2 with one line on stderr"
done

# loader-capture maps FFmpeg only for --video, through its module beside the program's private libraries.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
module=$root/usr/$libdir/efhc-loaders/loader-capture-video.so
[ -f "$module" ] || fail "usr/$libdir/efhc-loaders/loader-capture-video.so is not installed"
video_run() { "$root/usr/bin/loader-capture" EFHC --keys space@1 --scale 1 --quiet --video "$work/v.mkv" >"$work/out.txt" 2>"$work/err.txt"; }
status=0; video_run || status=$?
[ "$status" = 0 ] && [ -s "$work/v.mkv" ] || { cat "$work/err.txt"; fail "loader-capture --video with its module: exit $status"; }
rm -f "$work/v.mkv"
mv "$module" "$work/module.so"
status=0; video_run || status=$?
[ "$status" = 2 ] && [ ! -s "$work/out.txt" ] && [ "$(wc -l <"$work/err.txt")" = 1 ] && [ ! -e "$work/v.mkv" ] ||
  fail "loader-capture --video without its module: exit $status, not 2 with one line on stderr"
"$root/usr/bin/loader-capture" EFHC --keys space@1 --quiet --gif "$work/g.gif" --hash-log "$work/h.log" >"$work/out.txt" ||
  fail "loader-capture without its video module cannot write a GIF and a hash log"
mv "$work/module.so" "$module"

for id in "$app_prefix.efhc" "$app_prefix.efhc2"; do
  desktop-file-validate "$share/applications/$id.desktop" || fail "$id.desktop does not validate"
  appstreamcli validate --no-net --pedantic "$share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "$id.metainfo.xml does not validate"; }
  for size in 16 22 24 32 48 64 128 256 512; do
    icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is not a ${size}x$size PNG"
  done
  file -b "$share/doc/efhc-loaders/screenshots/$id.png" | grep -q '^PNG image data' || fail "no screenshot for $id"
done

for page in man6/EFHC.6.gz man6/EFHC2.6.gz man1/loader-capture.1.gz; do
  MANWIDTH=80 man --warnings -l "$share/man/$page" >"$work/page.txt" 2>"$work/warnings.txt" || fail "man cannot render $page"
  [ -s "$work/warnings.txt" ] && { cat "$work/warnings.txt"; fail "man warns about $page"; }
  grep -q "EXIT STATUS" "$work/page.txt" || fail "$page rendered without its sections"
done

# The libretro cores where Debian's RetroArch looks, with their .info files; the installed core runs.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libretro_paths=()
cores=(efhc_libretro efhc2_libretro)
grep -q '^LOADER_LIBRETRO:BOOL=OFF' "$build/CMakeCache.txt" && cores=()  # a build without them
for core in "${cores[@]}"; do
  so=$root/usr/lib/$multiarch/libretro/$core.so
  info=$share/libretro/info/$core.info
  [ -f "$so" ] || fail "usr/lib/$multiarch/libretro/$core.so is not installed"
  grep -q '^supports_no_game = "true"$' "$info" || fail "$info does not say supports_no_game = \"true\""
  grep -q '^display_name = ' "$info" || fail "$info names no display_name"
  "$build/libretro_host" "$so" --seed 1 --frames 5 >"$work/host.log" || fail "the installed $core.so does not run"
  [ "$(wc -l <"$work/host.log")" = 6 ] || fail "the installed $core.so gave no 5 frames"
  libretro_paths+=("usr/lib/$multiarch/libretro/$core.so" "usr/share/libretro/info/$core.info")
done

# The screensaver hacks: each the program itself under its settings' name.
hacks=$root/usr/libexec/xscreensaver
hack_names=(efhc efhc2)
hack_paths=()
grep -q '^LOADER_SAVER:BOOL=OFF' "$build/CMakeCache.txt" && hack_names=()  # a build without them
for hack in "${hack_names[@]}"; do
  program=${hack^^}
  [ -x "$hacks/$hack" ] || fail "usr/libexec/xscreensaver/$hack is not installed"
  [ "$(readlink -f "$hacks/$hack")" = "$root/usr/bin/$program" ] || fail "usr/libexec/xscreensaver/$hack is not $program"
  out=$("$hacks/$hack" --version) || fail "$hack --version failed"
  [ "$out" = "$program $version" ] || fail "$hack --version printed \"$out\""
  # The settings' slider gives --cycle: the hack must know it (a bad value is refused before any window opens).
  status=0
  "$hacks/$hack" --cycle 0 >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" = 2 ] && grep -q -- "--cycle: .* minutes" "$work/err.txt" || fail "$hack --cycle 0: exit $status, not 2 with --cycle's own error"

  settings=$share/xscreensaver/config/$hack.xml
  xmllint --noout "$settings" || fail "$hack.xml is not well-formed XML"
  [ "$(xmllint --xpath 'string(/screensaver/@name)' "$settings")" = "$hack" ] || fail "$hack.xml does not name $hack"
  for arg in '--root' '--cycle %' '--fps'; do
    [ -n "$(xmllint --xpath "//*[@arg='$arg' or @arg-set='$arg']" "$settings" 2>/dev/null)" ] || fail "$hack.xml has no $arg"
  done
  xmllint --xpath 'string(//_description)' "$settings" | grep -q "loader" || fail "$hack.xml has no description"

  entry=$share/applications/screensavers/$hack.desktop
  desktop-file-validate "$entry" || fail "screensavers/$hack.desktop does not validate"
  exec_path=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ "$exec_path" = "/usr/libexec/xscreensaver/$hack" ] || fail "screensavers/$hack.desktop runs $exec_path"

  MANWIDTH=80 man --warnings -l "$share/man/man6/$hack.6x.gz" >"$work/page.txt" 2>"$work/warnings.txt" || fail "man cannot render $hack.6x"
  [ -s "$work/warnings.txt" ] && { cat "$work/warnings.txt"; fail "man warns about $hack.6x"; }
  grep -q "^ENVIRONMENT" "$work/page.txt" && grep -q "XSCREENSAVER_WINDOW" "$work/page.txt" ||
    fail "$hack.6x has no ENVIRONMENT section for XSCREENSAVER_WINDOW"
  hack_paths+=("usr/libexec/xscreensaver/$hack" "usr/share/xscreensaver/config/$hack.xml" "usr/share/man/man6/$hack.6x.gz"
               "usr/share/applications/screensavers/$hack.desktop")
done

for doc in README.md LICENSE; do [ -s "$share/doc/efhc-loaders/$doc" ] || fail "share/doc/efhc-loaders/$doc is missing"; done
# Every picture and page the installed README and its pages link to by a relative address is installed.
docs=$share/doc/efhc-loaders
readme_pictures=()
for page in "$docs/README.md" "$docs"/docs/*.md; do
  while IFS= read -r target; do
    case $target in *://* | /* | '#'* | mailto:*) continue ;; esac
    target=${target%%#*}
    target=$(realpath -m --relative-to="$docs" "$(dirname "$page")/$target")
    [ -f "$docs/$target" ] || fail "the installed ${page#"$docs"/} links to $target, which is not in share/doc/efhc-loaders"
    readme_pictures+=("usr/share/doc/efhc-loaders/$target")
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed 's/^](//; s/)$//')
done

# The metainfo's update contact is the maintainer's address.
maintainer=$(sed -n 's/^LOADER_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
address=${maintainer#*<}
grep -qF "<update_contact>${address%>}</update_contact>" "$share/metainfo/$app_prefix.efhc.metainfo.xml" ||
  fail "the metainfo's update_contact is not the maintainer's address"
# The files a desktop needs, each where it is looked for.
for path in usr/bin/EFHC usr/bin/EFHC2 usr/bin/loader-capture "usr/$libdir/efhc-loaders/loader-capture-video.so" \
            usr/share/man/man6/EFHC.6.gz \
            "usr/share/applications/$app_prefix.efhc.desktop" usr/share/doc/efhc-loaders/LICENSE "${libretro_paths[@]}" \
            "${hack_paths[@]}" "${readme_pictures[@]}"; do
  [ -e "$root/$path" ] || [ -L "$root/$path" ] || fail "the install has no $path"
done
echo "check_install: the install validates"
