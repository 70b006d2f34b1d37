#!/usr/bin/env bash
# Generates a locale when the machine lacks it (as root; through sudo when not root), for
# the tests that run the CSV writers under a decimal comma. The locales package, which
# holds localedef, is installed only when localedef is missing.
# Usage: scripts/need-locale.sh [NAME.CHARSET]   (default de_DE.UTF-8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
want=${1:-de_DE.UTF-8}
name=${want%%.*}
charset=${want#*.}
# locale -a spells the charset in lower case without dashes: de_DE.utf8.
listed="$name.$(printf '%s' "$charset" | tr '[:upper:]' '[:lower:]' | tr -d -)"
locale -a 2>/dev/null | grep -qxF "$listed" && exit 0
command -v localedef >/dev/null || "$root/scripts/need-packages.sh" locales
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Generating the locale $want"
"${sudo_cmd[@]}" localedef -i "$name" -f "$charset" "$want"
