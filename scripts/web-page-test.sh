#!/usr/bin/env bash
# The web page's checks: its type check (tsc --checkJs over web/) and its tests in Debian's
# chromium, driven by puppeteer-core from the lock file (it downloads no browser).
# Needs the site built by scripts/web.sh and swc-emulator, swcctl and swc-pack in build/tools.
# Usage: scripts/web-page-test.sh [test|bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-test}

# Only what is missing: a node that came with its own npm must not be replaced.
missing=()
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then "$root/scripts/need-packages.sh" "${missing[@]}"; fi
# The browser installers have updates itself: test the archive's newest, not the one that
# happened to be installed. SWC_KEEP_CHROMIUM=1 keeps the installed one (no network).
if [ "${SWC_KEEP_CHROMIUM:-0}" = 1 ] && command -v chromium >/dev/null; then :; else
  "$root/scripts/need-packages.sh" --newest chromium
fi
echo "Browser: $(chromium --version 2>/dev/null || echo 'chromium did not start')"

cd "$root"
export PUPPETEER_SKIP_DOWNLOAD=1
[ -d node_modules/puppeteer-core ] && [ node_modules/.package-lock.json -nt package-lock.json ] ||
  npm ci --no-audit --no-fund
npx tsc -p tsconfig.json
case "$what" in
  test) "$root/scripts/node-tests.sh" 90 1200 tests/browser/page.test.mjs ;;
  bench)
    node bench/browser/bench.mjs
    node bench/browser/idle.mjs
    ;;
  *) echo "usage: $0 [test|bench]" >&2; exit 2 ;;
esac
