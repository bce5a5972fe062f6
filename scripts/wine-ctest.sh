#!/usr/bin/env bash
# Runs the tests of a Windows build directory under Wine:
#   scripts/wine-ctest.sh BUILD_DIR [ctest options]
# Each run makes a fresh private 64-bit Wine prefix (about 15 s), so nothing
# of the user's ~/.wine or of an earlier run is used, and removes it after.
# Every step has a time limit: a Wine that hangs fails the run instead.
set -euo pipefail
build=$(cd "$1" && pwd)
shift

# The unit tests need no display; without one Wine shows nothing on the
# desktop of whoever runs this.
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/wine-env.sh"
(cd "$build" && timeout 900 ctest --output-on-failure --timeout 600 "$@")
