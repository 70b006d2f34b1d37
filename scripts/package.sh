#!/usr/bin/env bash
# Makes the Debian packages from the normal build (build/) and writes them into dist/:
#   swcctl_<version>_<arch>.deb      command line, emulator, packer, udev rule, completion
#   swc-config_<version>_<arch>.deb  the window, its menu entry and metainfo (needs swcctl)
# Install them with: sudo apt install ./dist/swcctl_*.deb ./dist/swc-config_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
dist=$root/dist

# dpkg-shlibdeps (dpkg-dev) and file work out the run-time dependencies.
"$root/scripts/need-packages.sh" dpkg-dev file
SWC_BUILD_TARGETS="swc-config swcctl swc-emulator swc-pack swc-package-files" "$root/scripts/setup.sh" "$build"

mkdir -p "$dist"
rm -f "$dist"/swcctl_*.deb "$dist"/swc-config_*.deb
(cd "$build" && cpack -G DEB -B "$dist" >/dev/null)
rm -rf "$dist/_CPack_Packages"
ls "$dist"/*.deb
