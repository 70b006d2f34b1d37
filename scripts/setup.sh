#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# SWC_BUILD_TARGETS (space-separated) builds only those targets; SWC_NO_DEBUG_INFO=1
# keeps the optimised build but leaves out debug information (faster on small machines);
# SWC_BUILD_TYPE sets the build type (default RelWithDebInfo); CMAKE_BUILD_PARALLEL_LEVEL
# the jobs (default: the processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true

packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-charts-dev libhidapi-dev libpugixml-dev nlohmann-json3-dev libcli11-dev)
"$root/scripts/need-packages.sh" "${packages[@]}"

source "$root/scripts/jobs.sh"
flags=()
if [ "${SWC_NO_DEBUG_INFO:-0}" = 1 ]; then
  flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${SWC_BUILD_TYPE:-RelWithDebInfo}" "${flags[@]}" "$@" >/dev/null
targets=()
for t in ${SWC_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
