#!/usr/bin/env bash
# Fails when two tracked paths (files or folders) differ only by case: a checkout on a
# case-insensitive file system (the default on Windows and macOS) would keep only one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-paths: not a git checkout, nothing to check"
  exit 0
fi
# Every tracked file and each folder above it, once.
paths=$(git -C "$root" ls-files | awk -F/ '{ p = $1; print p; for (i = 2; i <= NF; i++) { p = p "/" $i; print p } }' |
  LC_ALL=C sort -u)
clashes=$(printf '%s\n' "$paths" | LC_ALL=C tr '[:upper:]' '[:lower:]' | LC_ALL=C sort | uniq -d)
if [ -n "$clashes" ]; then
  echo "check-paths: tracked paths that differ only by case:" >&2
  while IFS= read -r lower; do
    printf '%s\n' "$paths" | awk -v l="$lower" 'tolower($0) == l { print "  " $0 }' >&2
  done <<<"$clashes"
  exit 1
fi
echo "check-paths: $(printf '%s\n' "$paths" | wc -l) paths, none differ only by case"
