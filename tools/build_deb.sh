#!/usr/bin/env bash
# Builds the Debian packages from a source tree with dpkg-buildpackage and holds
# them to lintian: no error and no warning on the .changes (the source package
# and every binary package). The source tree is SOURCE_DIR itself when given,
# else a copy of this checkout's tracked files (as they are now, edits included)
# in OUT_DIR/efhc-loaders; the .changes, .dsc, source tarball and .debs land in
# OUT_DIR. Further arguments go to dpkg-buildpackage (-a arm64, -b, ...), and
# DEB_BUILD_OPTIONS is passed through (nocheck: no unit tests in the build).
# usage: tools/build_deb.sh OUT_DIR [--source SOURCE_DIR] [DPKG_BUILDPACKAGE_OPTION...]
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tools/build_deb.sh OUT_DIR [--source SOURCE_DIR] [DPKG_BUILDPACKAGE_OPTION...]}
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
fail() { echo "build_deb: $*" >&2; exit 1; }

if [ "${1:-}" = --source ]; then
  src=$(cd "${2:?--source needs a folder}" && pwd)
  shift 2
  [ "$(dirname "$src")" = "$out" ] || fail "the source folder must sit in OUT_DIR ($out): dpkg-buildpackage writes beside it"
else
  src=$out/efhc-loaders
  [ ! -e "$src" ] || fail "$src is there already"
  mkdir "$src"
  if git -C "$checkout" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$checkout" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$src"
  else
    # A source that came as an archive (or no git here): all of it but what .gitignore names, the builds'.
    excludes=()
    while IFS= read -r pattern; do
      case $pattern in '' | '#'*) continue ;; esac
      pattern=${pattern%/}
      case $pattern in /*) excludes+=(--exclude=".$pattern") ;; *) excludes+=(--exclude="*/$pattern") ;; esac
    done <"$checkout/.gitignore"
    case $out/ in "$checkout"/*) excludes+=(--exclude="./${out#"$checkout"/}") ;; esac  # OUT_DIR inside it
    (cd "$checkout" && tar --anchored "${excludes[@]}" --exclude=./.git -cf - .) | tar -xf - -C "$src"
  fi
fi

# The package's version is the program's: one release, one number.
version=$(cd "$src" && dpkg-parsechangelog -S Version)
cmake_version=$(sed -n 's/^project(efhc_loaders VERSION \([^ ]*\) .*/\1/p' "$src/CMakeLists.txt")
[ "$version" = "$cmake_version" ] || fail "debian/changelog says $version, CMakeLists.txt $cmake_version"

(cd "$src" && dpkg-buildpackage -us -uc "$@") >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed (all of it in $out/build.log)"; }
changes=$(ls "$out"/efhc-loaders_"$version"_*.changes)
lintian --fail-on error,warning -I --pedantic "$changes" >"$out/lintian.log" 2>&1 ||
  { cat "$out/lintian.log" >&2; fail "lintian finds errors or warnings in $(basename "$changes")"; }
echo "build_deb: $(basename "$changes") built, lintian: no error or warning ($(grep -c '^[IPX]:' "$out/lintian.log" || true) info and pedantic tags, in $out/lintian.log)"
grep '^[IPX]:' "$out/lintian.log" || true
