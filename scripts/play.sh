#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tracker.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build-release -j"$(nproc)" --target tracker tracker_prompt tracker-render
exec build-release/tracker
