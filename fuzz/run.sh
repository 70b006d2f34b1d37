#!/usr/bin/env bash
# Fuzzes one target for a given time under ASan+UBSan: fuzz/run.sh TARGET SECONDS
# TARGET is a file name of fuzz/ without .cpp (reports, record_log, flash_file, config, config_file,
# j1850, diags). Builds what is missing in $SWC_FUZZ_BUILD (default build-fuzz), starts
# from the seed corpus and the regression cases, keeps what it learns in
# $SWC_FUZZ_BUILD/fuzz-work/TARGET, and prints the executions reached. Findings go to
# fuzz-work/TARGET/artifacts; a finding fails the run. SWC_FUZZ_RUNS=N stops after N
# executions if that comes first. SWC_FUZZ_RSS_MB sets the memory limit (default 2048):
# link_worker starts and stops a worker thread per run, and under the sanitizers its
# resident memory grows by about 1 GiB an hour (a plain build of it stays flat), so
# runs of it longer than an hour need more.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh TARGET SECONDS}
seconds=${2:?usage: fuzz/run.sh TARGET SECONDS}
target=${target#fuzz_}
build=${SWC_FUZZ_BUILD:-$root/build-fuzz}

if [ ! -f "$root/fuzz/$target.cpp" ]; then
  echo "no fuzz target '$target'; known: $(cd "$root/fuzz" && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWC_FUZZ=ON \
    -DSWC_BUILD_APP=OFF -DSWC_BUILD_BENCH=OFF -DSWC_SANITIZE=address >/dev/null
fi
source "$root/scripts/jobs.sh"
cmake --build "$build" -j "$jobs" --target "fuzz_$target" >/dev/null

work=$build/fuzz-work/$target
mkdir -p "$work/corpus" "$work/artifacts"
inputs=("$work/corpus" "$root/fuzz/corpus/$target")
[ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb="${SWC_FUZZ_RSS_MB:-2048}" -print_final_stats=1
         -artifact_prefix="$work/artifacts/")
[ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
[ -n "${SWC_FUZZ_RUNS:-}" ] && options+=(-runs="$SWC_FUZZ_RUNS")

# A smaller quarantine than the default lets freed pages be used again: targets that
# allocate large buffers run several times faster, and a use after free within one run
# is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log=$work/last-run.log
status=0
start=$SECONDS
# libFuzzer stops itself after the time given; the limit beyond it ends a run that does not.
limit=$((seconds + 300))
nice -n 10 timeout --kill-after=10 "$limit" "$build/fuzz/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1 ||
  status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "fuzz_$target did not end within $limit s (log: $log)" >&2
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_$target: ${runs:-?} executions in $((SECONDS - start)) s (log: $log)"
if [ "$status" -ne 0 ]; then
  grep -E "ERROR|SUMMARY|invariant broken|Test unit written" "$log" >&2 || tail -20 "$log" >&2
  exit "$status"
fi
