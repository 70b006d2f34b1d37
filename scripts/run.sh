#!/usr/bin/env bash
# Installs what is missing, builds, and starts swc-config on the built-in virtual interface.
# Extra arguments go to swc-config (e.g. scripts/run.sh CODE 0 63).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Only the program it starts: the test programs are scripts/test.sh's to build.
SWC_BUILD_TARGETS=swc-config "$root/scripts/setup.sh" "$root/build"

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built $root/build/src/app/swc-config, but there is no display to show it on." >&2
  echo "Run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
exec "$root/build/src/app/swc-config" --simulate "$@"
