#!/usr/bin/env bash
# Before a release: two fresh clones of this checkout's HEAD, in folders of
# different names and depths, built by tools/build_deb.sh under a different
# time zone, locale and umask, must give byte-identical .deb files (the
# -dbgsym ones too). Commit first: a clone has only what is committed. The
# builds skip the unit tests (nocheck); the packages are the same either way.
# Further arguments go to dpkg-buildpackage (-a arm64 checks the cross build).
# usage: tools/check_deb_reproducible.sh [DPKG_BUILDPACKAGE_OPTION...]
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_deb_reproducible: $*" >&2; exit 1; }
[ -z "$(git -C "$checkout" status --porcelain --untracked-files=no)" ] ||
  echo "check_deb_reproducible: the checkout has uncommitted changes; this builds HEAD, $(git -C "$checkout" rev-parse --short HEAD)" >&2

# Paths that differ in every part and in length, as Debian's reproducible-builds checks vary them:
# nothing of the folder a package was built in may be in it.
first=$work/a
second=$work/second-build/of/a/much-longer-name
mkdir -p "$first" "$second"
git clone -q "$checkout" "$first/e"
git clone -q "$checkout" "$second/efhc-loaders-1.0.0-source-tree"
options="nocheck ${DEB_BUILD_OPTIONS:-}"
[[ $options == *parallel=* ]] || options+=" parallel=$(nproc)"
(umask 022 && TZ=UTC LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS=$options \
  "$checkout/tools/build_deb.sh" "$first" --source "$first/e" "$@")
(umask 002 && TZ=Pacific/Kiritimati LC_ALL=C LANG=C DEB_BUILD_OPTIONS=$options \
  "$checkout/tools/build_deb.sh" "$second" --source "$second/efhc-loaders-1.0.0-source-tree" "$@")

debs=$(cd "$first" && ls ./*.deb)
[ -n "$debs" ] || fail "the first build made no .deb"
[ "$debs" = "$(cd "$second" && ls ./*.deb)" ] || fail "the two builds made different packages"
different=()
for deb in $debs; do
  cmp -s "$first/$deb" "$second/$deb" || different+=("${deb#./}")
done
if [ ${#different[@]} -gt 0 ]; then
  for deb in "${different[@]}"; do
    echo "check_deb_reproducible: $deb differs:" >&2
    diff <(dpkg-deb -c "$first/$deb") <(dpkg-deb -c "$second/$deb") >&2 || true
  done
  fail "${#different[@]} of $(wc -w <<<"$debs") .deb files differ between the two builds"
fi
echo "check_deb_reproducible: $(wc -w <<<"$debs") .deb files byte-identical from two clones:" $debs
