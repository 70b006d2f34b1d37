#!/usr/bin/env bash
# Runs Node test files one after another, each test within a time limit and each file within
# one of its own: a test that never ends fails and names itself (the files take test() from
# tests/support/limited-test.mjs, which reads SWC_TEST_LIMIT_S), and a file whose process does
# not end after its tests (a timer or a core it left running) fails too, by name.
# Usage: scripts/node-tests.sh TEST_SECONDS FILE_SECONDS FILE|DIR... [-- node test options]
set -euo pipefail
test_limit=${1:?usage: node-tests.sh TEST_SECONDS FILE_SECONDS FILE|DIR...}
file_limit=${2:?usage: node-tests.sh TEST_SECONDS FILE_SECONDS FILE|DIR...}
shift 2
files=()
options=()
while (($#)); do
  if [ "$1" = -- ]; then
    shift
    options=("$@")
    break
  fi
  if [ -d "$1" ]; then files+=("$1"/*.test.mjs); else files+=("$1"); fi
  shift
done
export SWC_TEST_LIMIT_S=$test_limit
failed=()
for file in "${files[@]}"; do
  start=$SECONDS
  status=0
  timeout --kill-after=10 "$file_limit" node --test --test-timeout="$((file_limit * 1000))" "${options[@]}" "$file" ||
    status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "node-tests: $file did not end within $file_limit s: a test hangs, or something it started keeps its process alive" >&2
  fi
  echo "node-tests: $file: $((SECONDS - start)) s, exit $status"
  [ "$status" -eq 0 ] || failed+=("$file")
done
if ((${#failed[@]})); then
  echo "node-tests: failed: ${failed[*]}" >&2
  exit 1
fi
