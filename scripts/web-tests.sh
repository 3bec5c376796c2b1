#!/usr/bin/env bash
# The WebAssembly build and its npm package, checked as a program uses them:
# builds the package (web/build.sh, emscripten), packs it, installs the
# tarball into a fresh folder, and runs tests/web with node's test runner
# there: the package under node (tests/web/package.test.mjs) and the player
# page in headless Chromium (tests/web/page.test.mjs, through puppeteer-core
# from the npm registry, which drives Debian's /usr/bin/chromium and
# downloads no browser). Fails on any mismatch.
#   scripts/web-tests.sh [--node-only]
# Needs scripts/install-deps.sh --web, and the native build in build/ (the
# tool the tests compare with; those tests skip without it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
puppeteer=puppeteer-core@26.3.0

bash web/build.sh "$root/build/web"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd build/web && npm pack --silent --pack-destination "$work" >/dev/null)
cd "$work"
echo '{ "name": "tramuxm-web-tests", "private": true, "type": "module" }' > package.json
wanted=(./tramuxm-*.tgz)
tests=(package.test.mjs)
if [[ "${1:-}" != "--node-only" ]]; then
  wanted+=("$puppeteer")
  tests+=(page.test.mjs)
fi
PUPPETEER_SKIP_DOWNLOAD=1 npm install --silent --no-audit --no-fund "${wanted[@]}"
cp "$root"/tests/web/*.mjs .

export TRAMUXM_ROOT="$root"
export TRAMUXM_TOOL="$root/build/tramuxm"
export TRAMUXM_ARTIFACTS="$root/build/web-artifacts"
node --test --test-concurrency=2 "${tests[@]}"
