#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
# Test builds carry no debug information: they build faster on a small CI machine.
export SWC_NO_DEBUG_INFO=${SWC_NO_DEBUG_INFO:-1}

# A locale with a decimal comma: the CSV tests run under it.
"$root/scripts/need-locale.sh" de_DE.UTF-8
"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"

# The Debian packages as a user gets them: made from build/, checked by lintian,
# installed with apt-get, tried, removed and purged.
"$root/tests/package/check.sh" "$root/build"

# The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, leaks
# included (none to suppress, not even Qt's).
"$root/scripts/setup.sh" "$root/build-asan" -DSWC_SANITIZE=address -DSWC_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"

# The threaded link tests once more under ThreadSanitizer.
SWC_BUILD_TARGETS="test_link" "$root/scripts/setup.sh" "$root/build-tsan" -DSWC_SANITIZE=thread -DSWC_BUILD_APP=OFF -DSWC_BUILD_BENCH=OFF
ctest --test-dir "$root/build-tsan" --output-on-failure -R '^link$'

# The core in the browser: built with emscripten (its database tables from the native
# build above), then its JavaScript glue and scenarios in Node.
SWC_NATIVE_BUILD="$root/build" "$root/scripts/web.sh" build
"$root/scripts/web.sh" test

# Each fuzz target for a few seconds on its seed corpus and regression cases.
"$root/scripts/fuzz-ci.sh" 5

# The web page in a real browser (the site built above holds it): its type check and its
# tests in chromium against swc-emulator from the native build.
"$root/scripts/web-page-test.sh" test
