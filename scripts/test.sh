#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, chip, platform
# and end-to-end tests; the Windows build (MinGW-w64) with its unit tests
# and its programs end to end under Wine; the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer with short fuzzing runs;
# the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

echo "== build and test (gcc)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

echo "== install, desktop files, manual pages, Debian package"
scripts/package-check.sh build-test

echo "== Windows build, unit tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-win -j"$jobs"
scripts/wine-ctest.sh build-win

echo "== Windows programs end to end under Wine"
scripts/wine-e2e.sh build-test build-win

echo "== Windows zip and installer, installed and uninstalled under Wine"
scripts/windows-package-check.sh build-win

echo "== AddressSanitizer + UndefinedBehaviorSanitizer, fuzzing (clang)"
cmake -S . -B build-asan -DTRACKER_GUI=OFF -DTRACKER_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")

echo "== ThreadSanitizer"
cmake -S . -B build-tsan -DTRACKER_GUI=OFF -DTRACKER_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-tsan -j"$jobs" --target unit_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs")
# The chip library on its own: its queue and stream are shared by every
# thread that writes and the audio thread.
cmake -S fmport -B build-tsan-fmport -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build build-tsan-fmport -j"$jobs" --target fmport_tests
(cd build-tsan-fmport && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs")
echo "== all tests passed"
