#!/usr/bin/env bash
# Every program prints the one version of the build: versions.sh VERSION PROGRAM...
set -uo pipefail
version=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  out=$(QT_QPA_PLATFORM=offscreen "$program" --version 2>/dev/null)
  if [ "$out" != "$name $version" ]; then
    echo "$name --version printed '$out', expected '$name $version'" >&2
    status=1
  fi
done
exit $status
