#!/usr/bin/env bash
# Builds the Debian packages (tools/build_deb.sh: lintian clean), reads their
# fields, then uses them on this machine as a person would: installs
# efhc-loaders alone (the programs run, loader-capture writes a GIF, --video
# names the package it needs), adds efhc-loaders-video and libretro-efhc (a
# video appears, the installed cores run in the headless host), then
# kodi-screensaver-efhc and kodi-game-libretro-efhc (each add-on's files where
# Kodi looks), and purges them all: none of their files is left and no other
# package went with them.
# Needs root and none of them installed before. The build skips the unit
# tests (DEB_BUILD_OPTIONS=nocheck): tools/run_tests.sh runs them already.
# usage: tools/check_deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check_deb: $*" >&2; exit 1; }
packages=(efhc-loaders efhc-loaders-video libretro-efhc kodi-screensaver-efhc kodi-game-libretro-efhc)
[ "$(id -u)" = 0 ] || fail "installs and purges packages: run it as root"
# One check at a time on a machine: two would install and purge the same packages under each other.
mkdir -p /run/lock
exec 9>/run/lock/efhc-loaders-check-deb.lock
flock -w 1800 9 || fail "another check_deb.sh holds /run/lock/efhc-loaders-check-deb.lock"
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != not-installed ]; then
    fail "$package is installed already: this check installs and purges it"
  fi
done

work=$(mktemp -d)
installed=()
cleanup() {
  # Whatever failed, the machine keeps none of the three.
  [ ${#installed[@]} -eq 0 ] || apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

options="nocheck ${DEB_BUILD_OPTIONS:-}"
[[ $options == *parallel=* ]] || options+=" parallel=$(nproc)"
# Warnings are errors here too: no other build of the tests is GCC's -O2 with Debian's hardening flags.
DEB_BUILD_OPTIONS=$options DEB_CXXFLAGS_APPEND="-Werror ${DEB_CXXFLAGS_APPEND:-}" tools/build_deb.sh "$work/out"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$work/out/$1_${version}_$arch.deb"; }
for package in "${packages[@]}"; do [ -f "$(deb "$package")" ] || fail "no $(basename "$(deb "$package")")"; done
[ -f "$(deb efhc-loaders-dbgsym)" ] || fail "no debug symbols package efhc-loaders-dbgsym"

# The fields: efhc-loaders maps no FFmpeg; the video package does, and needs this very efhc-loaders.
depends=$(dpkg-deb -f "$(deb efhc-loaders)" Depends)
for library in libsdl2 libx11 libgif libpng libc6; do
  grep -q "$library" <<<"$depends" || fail "efhc-loaders's Depends lacks $library: $depends"
done
! grep -q 'libav\|libsw' <<<"$depends" || fail "efhc-loaders depends on FFmpeg: $depends"
[ "$(dpkg-deb -f "$(deb efhc-loaders)" Suggests)" = efhc-loaders-video ] || fail "efhc-loaders does not suggest efhc-loaders-video"
video_depends=$(dpkg-deb -f "$(deb efhc-loaders-video)" Depends)
grep -q 'libavformat' <<<"$video_depends" && grep -qF "efhc-loaders (= $version)" <<<"$video_depends" ||
  fail "efhc-loaders-video's Depends: $video_depends"
grep -q retroarch <<<"$(dpkg-deb -f "$(deb libretro-efhc)" Enhances)" || fail "libretro-efhc does not enhance retroarch"
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
grep -qF "<update_contact>$(sed 's/.*<\(.*\)>/\1/' <<<"$maintainer")</update_contact>" \
  <(dpkg-deb --fsys-tarfile "$(deb efhc-loaders)" | tar -xOf - --wildcards './usr/share/metainfo/*.efhc.metainfo.xml') ||
  fail "the metainfo's update_contact is not debian/control's Maintainer"
description=$(dpkg-deb -f "$(deb efhc-loaders)" Description | tr -s ' \n' '  ')
for word in window terminal SSH GIF PNG 'hash log' video libretro screensaver; do
  grep -qF "$word" <<<"$description" || fail "efhc-loaders's Description does not name \"$word\""
done

# The packages hold what cmake --install gives, file for file under the same names, and
# besides it only each package's copyright, changelog and lintian overrides.
tree=$work/out/efhc-loaders/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
DESTDIR=$work/stage cmake --install "$tree" --prefix /usr >/dev/null
(cd "$work/stage" && find . ! -type d | sed 's|^\./|/|' | sort) >"$work/cmake-files.txt"
for package in "${packages[@]}"; do dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -tvf - | grep -v '^d' |
  awk '{print $6}' | sed 's|^\./|/|' | grep -Ev "^/usr/share/(doc/$package/(copyright|changelog\.gz)|lintian/overrides/$package)$"; done |
  sort >"$work/deb-files.txt"
diff "$work/cmake-files.txt" "$work/deb-files.txt" >"$work/files.diff" ||
  { cat "$work/files.diff" >&2; fail "the packages' files are not cmake --install's (<: only cmake's, >: only the packages')"; }

# What was there before: the purge must take exactly what the install added.
dpkg-query -W -f='${Package}:${Architecture}\n' | sort >"$work/before.txt"
for package in "${packages[@]}"; do dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -tf -; done |
  sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort -u >"$work/paths.txt"
while IFS= read -r path; do [ -e "$path" ] || [ -L "$path" ] || echo "$path"; done <"$work/paths.txt" >"$work/new-paths.txt"
[ -s "$work/new-paths.txt" ] || fail "every file of the packages is on this machine already"
apt_install() { apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "$@" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install $* failed"; }; }

# efhc-loaders alone.
installed=(efhc-loaders)
apt_install "$(deb efhc-loaders)"
for program in EFHC EFHC2 loader-capture /usr/libexec/xscreensaver/efhc /usr/libexec/xscreensaver/efhc2; do
  out=$("$program" --version) || fail "$program --version failed"
  name=$(basename "$program")
  [ "$out" = "${name^^} $version" ] || [ "$out" = "$name $version" ] || fail "$program --version printed \"$out\""
done
capture() { (cd "$work" && loader-capture EFHC --keys space@1 --scale 1 --quiet "$@" >"$work/out.txt" 2>"$work/err.txt"); }
capture --gif "$work/g.gif" || { cat "$work/err.txt" >&2; fail "the installed loader-capture cannot write a GIF"; }
[ "$(head -c 6 "$work/g.gif")" = GIF89a ] || fail "the installed loader-capture wrote no GIF"
status=0; capture --video "$work/v.mkv" || status=$?
[ "$status" = 2 ] && [ "$(wc -l <"$work/err.txt")" = 1 ] && grep -q 'install the package efhc-loaders-video$' "$work/err.txt" &&
  [ ! -e "$work/v.mkv" ] || fail "--video without efhc-loaders-video: exit $status, $(cat "$work/err.txt")"

# With the video module and the cores.
installed+=(efhc-loaders-video libretro-efhc)
apt_install "$(deb efhc-loaders-video)" "$(deb libretro-efhc)"
capture --video "$work/v.mkv" && [ -s "$work/v.mkv" ] || { cat "$work/err.txt" >&2; fail "--video with efhc-loaders-video wrote no video"; }
host=$tree/libretro_host
for core in efhc_libretro efhc2_libretro; do
  grep -q '^supports_no_game = "true"$' "/usr/share/libretro/info/$core.info" || fail "$core.info is not installed"
  "$host" "/usr/lib/$multiarch/libretro/$core.so" --seed 1 --frames 5 >"$work/host.log" ||
    fail "the installed $core.so does not run"
  [ "$(wc -l <"$work/host.log")" = 6 ] || fail "the installed $core.so gave no 5 frames"
done

# The Kodi add-ons where Debian's Kodi finds them: addon.xml, the library it names
# (the games' a link to the installed core), icon and fanart.
installed+=(kodi-screensaver-efhc kodi-game-libretro-efhc)
apt_install "$(deb kodi-screensaver-efhc)" "$(deb kodi-game-libretro-efhc)"
for addon in screensaver.efhc game.libretro.efhc game.libretro.efhc2; do
  data=/usr/share/kodi/addons/$addon
  library=$(sed -n 's/.*library_linux="\([^"]*\)".*/\1/p' "$data/addon.xml")
  [ -n "$library" ] && [ -e "/usr/lib/$multiarch/kodi/addons/$addon/$library" ] ||
    fail "$addon: addon.xml names \"$library\", not in /usr/lib/$multiarch/kodi/addons/$addon"
  [ -f "$data/resources/icon.png" ] && [ -f "$data/resources/fanart.png" ] || fail "$addon has no icon or fanart"
done

# Purged: nothing of theirs is left, and nothing else went.
apt-get purge -y -qq -o DPkg::Lock::Timeout=600 "${packages[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
installed=()
while IFS= read -r path; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "the purge left $path"
done <"$work/new-paths.txt"
dpkg-query -W -f='${Package}:${Architecture}\n' | sort >"$work/after.txt"
gone=$(comm -23 "$work/before.txt" "$work/after.txt")
[ -z "$gone" ] || fail "the purge took other packages with it: $gone"
echo "check_deb: installed efhc-loaders alone, then with efhc-loaders-video and libretro-efhc, then the Kodi add-ons; purged, nothing left"
