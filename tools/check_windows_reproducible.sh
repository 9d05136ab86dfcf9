#!/usr/bin/env bash
# Before a release: two fresh clones of this checkout's HEAD, in folders of
# different names and depths, built by tools/build_windows.sh under a
# different time zone, locale and umask, must give byte-identical Windows
# files: the installer, the zip, the programs, the savers and their console
# twins. Commit first: a clone has only what is committed.
# usage: tools/check_windows_reproducible.sh
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_windows_reproducible: $*" >&2; exit 1; }
[ -z "$(git -C "$checkout" status --porcelain --untracked-files=no)" ] ||
  echo "check_windows_reproducible: the checkout has uncommitted changes; this builds HEAD, $(git -C "$checkout" rev-parse --short HEAD)" >&2

first=$work/a/efhc-loaders
second=$work/second/build/tree/efhc-loaders
git clone -q "$checkout" "$first"
git clone -q "$checkout" "$second"
# Each clone's files get their own times (a clone's are the time it was made): only the commit's may count.
touch -d '2001-02-03 04:05:06' $(cd "$second" && git ls-files | sed "s|^|$second/|")
(cd "$first" && umask 022 && TZ=UTC LC_ALL=C.UTF-8 tools/build_windows.sh out) >"$work/first.log" 2>&1 ||
  { tail -20 "$work/first.log" >&2; fail "the first build failed"; }
(cd "$second" && umask 002 && TZ=Pacific/Kiritimati LC_ALL=C LANG=C tools/build_windows.sh out) >"$work/second.log" 2>&1 ||
  { tail -20 "$work/second.log" >&2; fail "the second build failed"; }

files=$(cd "$first/out" && ls)
[ "$files" = "$(cd "$second/out" && ls)" ] || fail "the two builds made different files"
different=()
for file in $files; do
  cmp -s "$first/out/$file" "$second/out/$file" || different+=("$file")
done
if [ ${#different[@]} -gt 0 ]; then
  for file in "${different[@]}"; do
    echo "check_windows_reproducible: $file differs: $(cmp "$first/out/$file" "$second/out/$file" | head -1)" >&2
  done
  fail "${#different[@]} of $(wc -w <<<"$files") files differ between the two builds"
fi
echo "check_windows_reproducible: $(wc -w <<<"$files") files byte-identical from two clones:" $files
