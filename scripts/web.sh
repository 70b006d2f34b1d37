#!/usr/bin/env bash
# The core in the browser: installs what is missing, builds the WebAssembly core into
# build-web/, assembles the static site in build-web/site/ (core/ + the top-level web/
# folder when there is one) and serves it on http://localhost:PORT.
# Usage: scripts/web.sh [build|serve [PORT]|test|bench]   (default: build, then serve on 8080)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-web
native=${SWC_NATIVE_BUILD:-$out/native}
cmd=${1:-all}

install_missing() {
  "$root/scripts/need-packages.sh" emscripten node-acorn nodejs g++ cmake make pkg-config libpugixml-dev \
    nlohmann-json3-dev libhidapi-dev binaryen terser
}

build() {
  install_missing
  # Debian's emscripten runs its JavaScript tools with node, which must find acorn.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  # The packaged cache holds the system libraries ready built; a private, writable copy
  # is used only when it cannot serve (emscripten then builds what it lacks into it).
  if [ -n "${SWC_EM_CACHE:-}" ]; then
    export EM_CACHE=$SWC_EM_CACHE EM_FROZEN_CACHE=0
  fi
  local jobs=${SWC_JOBS:-2}
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The database tables come from the native parser: build the generator first.
  cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DSWC_BUILD_APP=OFF -DSWC_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${launcher[@]}" >/dev/null
  cmake --build "$native" -j "$jobs" --target swc-config-tables
  emcmake cmake -S "$root" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release \
        -DSWC_CONFIG_TABLES_TOOL="$native/src/config/swc-config-tables" "${launcher[@]}" >/dev/null
  cmake --build "$out/cmake" -j "$jobs" --target swc-wasm
  rm -rf "$out/site"
  mkdir -p "$out/site/core"
  if [ -d "$root/web" ]; then cp -r "$root/web/." "$out/site/"; fi
  cp "$out/cmake/src/web/swc-wasm.js" "$out/cmake/src/web/swc-wasm.wasm" "$root/src/web/swc-core.js" \
     "$root/src/web/API.md" "$out/site/core/"
  echo "Site: $out/site"
}

case $cmd in
  build) build ;;
  serve) exec node "$root/scripts/web-serve.mjs" "$out/site" "${2:-8080}" ;;
  test) exec node --test "$root/tests/wasm/" ;;
  bench) exec node "$root/bench/web/bench-web.mjs" ;;
  all)
    build
    exec node "$root/scripts/web-serve.mjs" "$out/site" "${2:-8080}"
    ;;
  *) echo "usage: scripts/web.sh [build|serve [PORT]|test|bench]" >&2; exit 2 ;;
esac
