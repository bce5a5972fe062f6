#!/usr/bin/env bash
# Runs the tests of a Windows build directory under Wine:
#   scripts/wine-ctest.sh BUILD_DIR [ctest options]
# Each run makes a fresh private 64-bit Wine prefix (about 15 s), so nothing
# of the user's ~/.wine or of an earlier run is used, and removes it after.
# Every step has a time limit: a Wine that hangs fails the run instead.
set -euo pipefail
build=$(cd "$1" && pwd)
shift

home=$(mktemp -d "${TMPDIR:-/tmp}/tracker-wine.XXXXXX")
export WINEPREFIX="$home/prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or Gecko installers on a new prefix: they would ask and download.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The unit tests need no display; without one Wine shows nothing on the
# desktop of whoever runs this.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  timeout 30 wineserver -k > /dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

if ! timeout 180 sh -c 'wineboot --init && wineserver -w' > "$home/wineboot.log" 2>&1; then
  cat "$home/wineboot.log" >&2
  echo "wine-ctest: making the Wine prefix failed or took over 180 s" >&2
  exit 1
fi
(cd "$build" && timeout 900 ctest --output-on-failure --timeout 600 "$@")
