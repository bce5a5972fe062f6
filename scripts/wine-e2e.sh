#!/usr/bin/env bash
# Runs tracker.exe and tracker_prompt.exe end to end under Wine, on private
# X servers, driven by the Linux build's wine_e2e_tests:
#   scripts/wine-e2e.sh LINUX_BUILD WIN_BUILD [gtest options]
# LINUX_BUILD is a configured Linux build (the driver and the Linux
# tracker_prompt it compares with are built there), WIN_BUILD a Windows
# build holding the programs. A fresh private 64-bit Wine prefix is made
# for the run (about 15 s) and removed after; every step has a time limit.
set -euo pipefail
linux=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
shift 2

for exe in tracker.exe tracker_prompt.exe console_parent.exe; do
  if [ ! -f "$win/$exe" ]; then
    echo "wine-e2e: no $exe in $win" >&2
    exit 1
  fi
done
timeout 900 cmake --build "$linux" --target wine_e2e_tests > /dev/null

home=$(mktemp -d "${TMPDIR:-/tmp}/tracker-wine-e2e.XXXXXX")
export WINEPREFIX="$home/prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or Gecko installers on a new prefix: they would ask and download.
export WINEDLLOVERRIDES="mscoree,mshtml="
export TRACKER_WIN_BUILD="$win"
# Every program gets the display of its scenario's X server; none goes to
# the desktop of whoever runs this.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  timeout 30 wineserver -k > /dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

# The prefix is made without a display, and its server ends before the
# scenarios, so that Wine's desktop process starts on their displays.
if ! timeout 180 sh -c 'wineboot --init && wineserver -w' > "$home/wineboot.log" 2>&1; then
  cat "$home/wineboot.log" >&2
  echo "wine-e2e: making the Wine prefix failed or took over 180 s" >&2
  exit 1
fi
timeout 900 "$linux/tests/wine_e2e/wine_e2e_tests" "$@"
