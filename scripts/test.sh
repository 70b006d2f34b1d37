#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Each stage prints its time; each
# test program, Node test and fuzz run has a time limit, so the whole command ends.
# CMAKE_BUILD_PARALLEL_LEVEL sets the jobs of every build and test run (default: the processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
# Test builds carry no debug information: they build faster on a small CI machine.
export SWC_NO_DEBUG_INFO=${SWC_NO_DEBUG_INFO:-1}
source "$root/scripts/jobs.sh"
# Warnings are errors in the project's own check, in both optimised build types users make:
# the main build is a Release build, the sanitizer builds RelWithDebInfo ones.
werror=-DSWC_WERROR=ON

started=$SECONDS
stage_name=
stage_start=$SECONDS
stage() {
  stage_name=$1
  stage_start=$SECONDS
  echo "==== $stage_name (jobs: $jobs)"
}
stage_done() { echo "==== $stage_name: $((SECONDS - stage_start)) s (total $((SECONDS - started)) s)"; }
trap 'status=$?; [ $status -eq 0 ] || echo "==== FAILED in: $stage_name after $((SECONDS - stage_start)) s (total $((SECONDS - started)) s)" >&2' EXIT

stage "paths"
"$root/scripts/check-paths.sh"
stage_done

# A locale with a decimal comma: the CSV tests run under it.
stage "locale"
"$root/scripts/need-locale.sh" de_DE.UTF-8
stage_done

stage "native Release build and its tests"
SWC_BUILD_TYPE=Release "$root/scripts/setup.sh" "$root/build" -DSWC_BUILD_APP=ON -DSWC_BUILD_BENCH=ON "$werror"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" --timeout 600
stage_done

# The Debian packages as a user gets them: made from build/, checked by lintian,
# installed with apt-get, tried, removed and purged.
stage "packages"
SWC_BUILD_TYPE=Release "$root/tests/package/check.sh" "$root/build"
stage_done

# The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, leaks
# included (none to suppress, not even Qt's).
stage "AddressSanitizer build (RelWithDebInfo) and its tests"
"$root/scripts/setup.sh" "$root/build-asan" -DSWC_SANITIZE=address -DSWC_BUILD_BENCH=OFF "$werror"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --timeout 900
stage_done

# The threaded link tests once more under ThreadSanitizer.
stage "ThreadSanitizer link tests"
SWC_BUILD_TARGETS="test_link" "$root/scripts/setup.sh" "$root/build-tsan" -DSWC_SANITIZE=thread -DSWC_BUILD_APP=OFF \
  -DSWC_BUILD_BENCH=OFF "$werror"
ctest --test-dir "$root/build-tsan" --output-on-failure -R '^link$' --timeout 900
stage_done

# The core in the browser: built with emscripten (its database tables from the native
# build above), then its JavaScript glue and scenarios in Node.
stage "the core for the browser and its Node tests"
SWC_NATIVE_BUILD="$root/build" "$root/scripts/web.sh" build
"$root/scripts/web.sh" test
stage_done

# Each fuzz target for a few seconds on its seed corpus and regression cases.
stage "fuzz targets"
"$root/scripts/fuzz-ci.sh" 5
stage_done

# The web page in a real browser (the site built above holds it): its type check and its
# tests in chromium against swc-emulator from the native build.
stage "the page in chromium"
"$root/scripts/web-page-test.sh" test
stage_done
echo "==== all tests passed in $((SECONDS - started)) s"
