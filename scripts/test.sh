#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen

"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"

# The threaded link tests once more under ThreadSanitizer.
"$root/scripts/setup.sh" "$root/build-tsan" -DSWC_SANITIZE=thread -DSWC_BUILD_APP=OFF -DSWC_BUILD_BENCH=OFF
ctest --test-dir "$root/build-tsan" --output-on-failure -R '^link$'
