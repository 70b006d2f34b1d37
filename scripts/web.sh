#!/usr/bin/env bash
# The core in the browser: installs what is missing, builds the WebAssembly core into
# build-web/, assembles the static site in build-web/site/ (core/ + the top-level web/
# folder) and serves it on http://localhost:PORT.
# `site` assembles the site again from the core built before, in seconds; `seal DIR` writes
# the offline worker's list of files and key again after a site's files changed.
# keys: writes the service mode's keys into a site already built (SWC_UNLOCK_CODE, SWC_K1..3).
# Usage: scripts/web.sh [build|site|seal DIR|keys|serve [PORT]|test|bench]   (default: build, then serve on 8080)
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
  source "$root/scripts/jobs.sh"
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The database tables come from the native parser: build the generator first, in a native
  # build of its own or in the one given (used as it is configured).
  if [ -z "${SWC_NATIVE_BUILD:-}" ] || [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DSWC_BUILD_APP=OFF -DSWC_BUILD_BENCH=OFF \
          -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${launcher[@]}" >/dev/null
  fi
  cmake --build "$native" -j "$jobs" --target swc-config-tables
  emcmake cmake -S "$root" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release \
        -DSWC_CONFIG_TABLES_TOOL="$native/src/config/swc-config-tables" "${launcher[@]}" >/dev/null
  cmake --build "$out/cmake" -j "$jobs" --target swc-wasm swc-wasm-lite
  site
}

# The site from the built core: web/, the core's files in core/, the page's modules,
# HTML and CSS minified, the project's version (as the core's CMake build has it) in place of
# @SWC_VERSION@, and the worker sealed.
site() {
  local core=$out/cmake/src/web dir=$out/site version
  if [ ! -f "$core/swc-wasm.js" ] || [ ! -f "$core/swc-wasm.wasm" ] || [ ! -f "$core/swc-wasm-lite.wasm" ]; then
    echo "No core built in $core: run scripts/web.sh build" >&2
    exit 1
  fi
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/cmake/CMakeCache.txt" 2>/dev/null || true)
  if [ -z "$version" ]; then
    echo "No project version in $out/cmake/CMakeCache.txt: run scripts/web.sh build" >&2
    exit 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir/core"
  cp -r "$root/web/." "$dir/"
  cp "$core/swc-wasm.js" "$core/swc-wasm.wasm" "$core/swc-wasm-lite.js" "$core/swc-wasm-lite.wasm" \
     "$root/src/web/swc-core.js" "$root/src/web/API.md" "$dir/core/"
  # The page's modules as served: comments and local names are weight the page waits for.
  local js
  for js in "$dir"/js/*.js "$dir/core/swc-core.js"; do
    NODE_PATH=/usr/share/nodejs terser "$js" --module --compress --mangle -o "$js"
  done
  node "$root/scripts/minify-page.mjs" "$dir/index.html" "$dir/style.css" "$dir/footer.css"
  sed -i "s/@SWC_VERSION@/$version/g" "$dir/index.html" "$dir/manifest.json"
  write_service_keys "$dir/service.json"
  seal "$dir"
  echo "Site: $dir (version $version)"
}

# The offline worker (sw.js) gets every other file of the site with the SHA-256 of its
# contents, and a key made from them and from its own code: a build that changes any file
# is kept apart from the last one, in a cache of its own.
seal() {
  local dir=$1 files="" file key
  while IFS= read -r file; do
    files+="[\"$file\",\"$(sha256sum <"$dir/$file" | cut -d' ' -f1)\"],"
  done < <(cd "$dir" && find . -type f ! -path ./sw.js -printf '%P\n' | LC_ALL=C sort)
  key=$({ printf '%s' "$files"; grep -v '^const SITE = ' "$dir/sw.js"; } | sha256sum | cut -c1-16)
  awk -v line="const SITE = {\"key\":\"$key\",\"files\":[${files%,}]};" \
    '/^const SITE = / { print line; next } { print }' "$dir/sw.js" >"$dir/sw.js.new"
  mv "$dir/sw.js.new" "$dir/sw.js"
}

# The page's service mode: the window's unlock code and version-field constants, or those
# of SWC_UNLOCK_CODE, SWC_K1, SWC_K2 and SWC_K3 as the window reads them. The code goes
# into the site only as a salted SHA-256; the page hashes what is typed and compares.
write_service_keys() {
  local header=$root/src/app/AppSettings.h
  local code=${SWC_UNLOCK_CODE:-$(sed -n 's/.*unlockCode = "\(.*\)";.*/\1/p' "$header")}
  local k1=${SWC_K1:-$(sed -n 's/.*k1 = \(0x[0-9A-Fa-f]*\);.*/\1/p' "$header")}
  local k2=${SWC_K2:-$(sed -n 's/.*k2 = \(0x[0-9A-Fa-f]*\);.*/\1/p' "$header")}
  local k3=${SWC_K3:-$(sed -n 's/.*k3 = \(0x[0-9A-Fa-f]*\);.*/\1/p' "$header")}
  SWC_CODE=$code node -e '
    const { createHash, randomBytes } = require("node:crypto");
    const salt = randomBytes(16).toString("hex");
    const hash = createHash("sha256").update(salt + process.env.SWC_CODE).digest("hex");
    const keys = process.argv.slice(1).map(Number);
    if (!process.env.SWC_CODE || keys.some((k) => !Number.isInteger(k) || k < 0 || k > 255)) {
      console.error("web.sh: the unlock code must not be empty and SWC_K1..3 must be 0..255");
      process.exit(1);
    }
    console.log(JSON.stringify({ salt, hash, keys }));
  ' "$k1" "$k2" "$k3" > "$1"
}

case $cmd in
  build) build ;;
  site) site ;;
  seal) seal "$(cd "${2:?usage: scripts/web.sh seal DIR}" && pwd)" ;;
  keys)
    write_service_keys "$out/site/service.json"
    seal "$out/site"
    ;;
  serve) exec node "$root/scripts/web-serve.mjs" "$out/site" "${2:-8080}" ;;
  test) exec "$root/scripts/node-tests.sh" 60 180 "$root/tests/wasm" ;;
  bench) exec node "$root/bench/web/bench-web.mjs" ;;
  all)
    build
    exec node "$root/scripts/web-serve.mjs" "$out/site" "${2:-8080}"
    ;;
  *) echo "usage: scripts/web.sh [build|site|seal DIR|keys|serve [PORT]|test|bench]" >&2; exit 2 ;;
esac
