#!/usr/bin/env bash
# The Kodi add-ons as zips for Kodi's "Install from zip file", one set a CPU:
# x86-64 (desktop GL), arm64 and armhf (GLES, as LibreELEC's Raspberry Pi
# images), made by this machine's build and the cross builds of
# tools/cross_build.sh, then checked by reading them back: each zip holds one
# folder named as the add-on, with addon.xml, the library it names built for
# that CPU (file(1)), the icon and the fanart.
# The screensaver carries its C++ runtime (LOADER_KODI_STATIC_RUNTIME) so one
# zip runs on LibreELEC and any desktop; the games need kodi-game-libretro there.
# usage: tools/kodi_zips.sh OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/kodi_zips.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
fail() { echo "kodi_zips: $*" >&2; exit 1; }
jobs=${LOADER_JOBS:-$(nproc)}
version=$(sed -n 's/^project(efhc_loaders VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
targets=(screensaver.efhc kodi_efhc_game kodi_efhc2_game)
kodi_options=(-DLOADER_KODI_STATIC_RUNTIME=ON -DLOADER_TESTS=OFF -DLOADER_LTO=OFF)

# CPU NAME, build folder, what file(1) says of its libraries.
builds=("x86_64 $out/build-x86_64 x86-64" "aarch64 $out/build-aarch64 ARM aarch64" "armv7 $out/build-armhf ARM, EABI5")
cmake -S . -B "$out/build-x86_64" -DCMAKE_BUILD_TYPE=Release "${kodi_options[@]}" >/dev/null
# The icons and fanart are loader-capture's frames: made once, natively.
cmake --build "$out/build-x86_64" -j "$jobs" --target "${targets[@]}" kodi_saver_pictures kodi_efhc_game_pictures \
  kodi_efhc2_game_pictures >/dev/null
tools/cross_build.sh aarch64-linux-gnu "$out/build-aarch64" -DLOADER_KODI_GLES=ON "${kodi_options[@]}" -- "${targets[@]}" >/dev/null
tools/cross_build.sh arm-linux-gnueabihf "$out/build-armhf" -DLOADER_KODI_GLES=ON "${kodi_options[@]}" -- "${targets[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in "${builds[@]}"; do
  read -r cpu folder machine <<<"$build"
  for addon in screensaver.efhc game.libretro.efhc game.libretro.efhc2; do
    [ -f "$folder/kodi/$addon/addon.xml" ] || fail "$folder has no $addon"
    mkdir -p "$work/$cpu"
    rm -rf "${work:?}/$cpu/$addon"
    cp -r "$folder/kodi/$addon" "$work/$cpu/$addon"
    cp "$out/build-x86_64/kodi/$addon/resources/icon.png" "$out/build-x86_64/kodi/$addon/resources/fanart.png" \
      "$work/$cpu/$addon/resources/"
    zip=$out/$addon-$version-$cpu.zip
    rm -f "$zip"
    (cd "$work/$cpu" && cmake -E tar cf "$zip" --format=zip "$addon")

    # Read back: one folder, addon.xml naming a library that is there and built for this CPU.
    check=$work/check-$cpu-$addon
    mkdir -p "$check"
    (cd "$check" && cmake -E tar xf "$zip")
    [ "$(ls "$check")" = "$addon" ] || fail "$zip holds $(ls "$check" | tr '\n' ' '), not one folder $addon"
    library=$(sed -n 's/.*library_linux="\([^"]*\)".*/\1/p' "$check/$addon/addon.xml")
    [ -n "$library" ] && [ -f "$check/$addon/$library" ] || fail "$zip: addon.xml names \"$library\", which it lacks"
    file -L "$check/$addon/$library" | grep -q "ELF.*shared object.*$machine" ||
      fail "$zip: $library is not a $cpu library: $(file -L "$check/$addon/$library")"
    for asset in resources/icon.png resources/fanart.png; do
      grep -q "${asset}<" "$check/$addon/addon.xml" && file "$check/$addon/$asset" | grep -q 'PNG image data' ||
        fail "$zip: no $asset (or addon.xml does not name it)"
    done
    grep -q "id=\"$addon\"" "$check/$addon/addon.xml" || fail "$zip: addon.xml is not $addon's"
    echo "kodi_zips: $(basename "$zip"): addon.xml, $library ($cpu), icon and fanart"
  done
done
