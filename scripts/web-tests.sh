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

# The installed WebAssembly library through the C API alone: the platforms'
# golden driver (tests/platform/golden_driver.c) built with emcc against
# build/wasm/prefix, run under node with the files of this machine: every
# golden row (four processes sharing them), the 20-hour seek and the fade.
# emcc's optimised links run acorn, which Debian's node-acorn keeps in
# /usr/share/nodejs.
driver=$root/build/wasm/golden_driver.js
prefix=$root/build/wasm/prefix
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} emcc -O2 tests/platform/golden_driver.c \
  $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs --static tramuxm) \
  -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sSINGLE_FILE=1 -o "$driver"
node "$driver" --checks examples/finalman-quickie.xm
golden=$root/../shared/golden/renders.tsv
if [[ -f $golden ]]; then
  pids=()
  for part in 0 1 2 3; do node "$driver" --part "$part/4" "$golden" "$root/../shared/corpus" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid"; done
else
  echo "web-tests.sh: no ../shared/golden/renders.tsv: the golden rows through the C API are skipped"
fi

# What the player page loads, the WebAssembly included, stays within
# 300 KB (300,000 bytes) uncompressed.
page_files=(index.html player.css player.js audio.js worklet.js tramuxm.js tramuxm.wasm wav-worker.js wav.js)
raw=$(cd build/web && cat "${page_files[@]}" | wc -c)
gzipped=$(cd build/web && for f in "${page_files[@]}"; do gzip -9c "$f" | wc -c; done | awk '{ s += $1 } END { print s }')
echo "web-tests.sh: the page loads $raw bytes ($gzipped gzipped, file by file)"
(( raw <= 300000 )) || { echo "web-tests.sh: the page loads more than 300 KB" >&2; exit 1; }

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
