#!/usr/bin/env bash
# Runs tracker.exe, tracker_prompt.exe and tracker-render.exe end to end
# under Wine, on private X servers, driven by the Linux build's
# wine_e2e_tests:
#   scripts/wine-e2e.sh LINUX_BUILD WIN_BUILD [gtest options]
# LINUX_BUILD is a configured Linux build (the driver and the Linux
# programs it compares with are built there), WIN_BUILD a Windows
# build holding the programs. A fresh private 64-bit Wine prefix is made
# for the run (about 15 s) and removed after; every step has a time limit.
set -euo pipefail
linux=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
shift 2

for exe in tracker.exe tracker_prompt.exe tracker-render.exe console_parent.exe; do
  if [ ! -f "$win/$exe" ]; then
    echo "wine-e2e: no $exe in $win" >&2
    exit 1
  fi
done
timeout 900 cmake --build "$linux" --target wine_e2e_tests > /dev/null

export TRACKER_WIN_BUILD="$win"
# Every program gets the display of its scenario's X server; none goes to
# the desktop of whoever runs this. The prefix is made without a display,
# and its server ends before the scenarios, so that Wine's desktop process
# starts on their displays.
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/wine-env.sh"
timeout 900 "$linux/tests/wine_e2e/wine_e2e_tests" "$@"
