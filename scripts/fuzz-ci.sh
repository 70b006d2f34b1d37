#!/usr/bin/env bash
# Builds the fuzz targets with clang under ASan+UBSan (installing clang and its fuzzer
# runtime when missing) and runs each target briefly: every seed and regression input
# first, then fuzzing from them for a few seconds. Any finding fails the script.
# Usage: scripts/fuzz-ci.sh [SECONDS per target, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
export SWC_FUZZ_BUILD=${SWC_FUZZ_BUILD:-$root/build-fuzz}

install() {
  echo "Installing: $*"
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$@"
}

# Can clang build and link a libFuzzer target with the sanitizers?
links_fuzzer() {
  local tmp
  tmp=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$tmp/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$tmp/probe.cpp" -o "$tmp/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$tmp"
  return $status
}

command -v clang++ >/dev/null 2>&1 || install clang
if ! links_fuzzer; then
  # Debian ships the sanitizer and fuzzer runtimes apart from the compiler.
  major=$(clang++ -dumpversion | cut -d. -f1)
  install "libclang-rt-$major-dev"
  links_fuzzer || { echo "clang cannot link a libFuzzer target" >&2; exit 1; }
fi

if [ ! -f "$SWC_FUZZ_BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$SWC_FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWC_FUZZ=ON \
    -DSWC_BUILD_APP=OFF -DSWC_BUILD_BENCH=OFF -DSWC_SANITIZE=address >/dev/null
fi
source "$root/scripts/jobs.sh"
cmake --build "$SWC_FUZZ_BUILD" -j "$jobs" --target fuzzers

for source in "$root"/fuzz/*.cpp; do
  "$root/fuzz/run.sh" "$(basename "$source" .cpp)" "$seconds"
done
