#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tracker; arguments go to
# the tracker (a song to open), read from the folder this was started in.
#   scripts/play.sh [SONG.pis]
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")/.."
project=$PWD
scripts/install-deps.sh play
# Without the tests and benchmarks: they need GoogleTest and libadplug.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build-release -j"$(nproc)" --target tracker tracker_prompt tracker-render
cd "$start_dir"
exec "$project/build-release/tracker" "$@"
