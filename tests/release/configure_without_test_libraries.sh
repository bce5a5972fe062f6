#!/usr/bin/env bash
# The build to play configures with neither GoogleTest nor libadplug: both
# are hidden from CMake here, as on a machine that has only what playing
# needs, and the three programs must still be there to build.
# Usage: configure_without_test_libraries.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
real_pkg_config=$(command -v pkg-config)
cat > "$work/bin/pkg-config" <<WRAPPER
#!/bin/sh
for arg in "\$@"; do
  case "\$arg" in adplug*) exit 1 ;; esac
done
exec "$real_pkg_config" "\$@"
WRAPPER
chmod +x "$work/bin/pkg-config"

cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DPKG_CONFIG_EXECUTABLE="$work/bin/pkg-config" > "$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  echo "the build to play does not configure without GoogleTest and libadplug"
  exit 1
}
targets=$(cmake --build "$work/build" --target help)
for program in tracker tracker_prompt tracker-render; do
  if ! grep -qx "\.\.\. $program" <<<"$targets"; then
    echo "the build to play has no target $program"
    exit 1
  fi
done
for test_program in unit_tests fmport_tests platform_tests; do
  if grep -qx "\.\.\. $test_program" <<<"$targets"; then
    echo "the build to play still builds $test_program"
    exit 1
  fi
done
echo "configured without GoogleTest and libadplug; tracker, tracker_prompt and tracker-render are there"
