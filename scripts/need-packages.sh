#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet (as root,
# with apt-get; through sudo when not root). With --newest first, also upgrades those of
# them that the archive has in a newer version (the package lists are fetched afresh).
set -euo pipefail
newest=0
if [ "${1:-}" = --newest ]; then
  newest=1
  shift
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Another apt (an unattended upgrade on a fresh machine) may hold the lock for a while.
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"; }

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=0
if ((newest)); then
  apt_get update -qq
  updated=1
  for p in "$@"; do
    installed=$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)
    candidate=$(apt-cache policy "$p" | sed -n 's/^ *Candidate: *//p')
    if [ -n "$installed" ] && [ -n "$candidate" ] && [ "$candidate" != "(none)" ] && [ "$installed" != "$candidate" ]; then
      echo "Upgrading $p: $installed -> $candidate"
      missing+=("$p")
    fi
  done
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  ((updated)) || apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
fi
