#!/usr/bin/env bash
# Builds the npm package into build/web (or the folder given): the library
# compiled to WebAssembly with emscripten (emcmake cmake, installed into
# build/wasm/prefix and linked from there through its pkg-config file), the
# JavaScript API, its TypeScript declarations and the player page.
#   web/build.sh [OUT]
# Needs Debian's emscripten and node-acorn (scripts/install-deps.sh --web).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/web}
work=$root/build/wasm
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

command -v emcmake >/dev/null || { echo "web/build.sh: emscripten is not installed (scripts/install-deps.sh --web)" >&2; exit 1; }

emcmake cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DTRAMUXM_BUILD_CLI=OFF -DTRAMUXM_BUILD_TESTS=OFF -DTRAMUXM_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX="$work/prefix" >/dev/null
cmake --build "$work/build" -j"$jobs"
cmake --install "$work/build" >/dev/null

pc() { PKG_CONFIG_LIBDIR="$work/prefix/lib/pkgconfig" pkg-config "$@" tramuxm; }
version=$(pc --modversion)
header="$work/prefix/include/tramuxm/tramuxm.h"
# Every function of the C API but the file loaders (modules come as bytes
# here), and the few calls of web/bindings.c.
exports=$(grep -o 'TRAMUXM_API[^;]*[ *]tramuxm_[a-z0-9_]*(' "$header" | grep -o 'tramuxm_[a-z0-9_]*($' | tr -d "(" | grep -vx -e tramuxm_load_file -e tramuxm_module_load_file |
  sed 's/^/_/' | tr '\n' ',')

mkdir -p "$out"
emcc -O3 -Wall -Wextra -c "$root/web/bindings.c" -o "$work/bindings.o" $(pc --cflags)
em++ -O3 "$work/bindings.o" $(pc --libs --static) -o "$out/tramuxm.wasm" \
  -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH -sMAXIMUM_MEMORY=2GB \
  -sEXPORTED_FUNCTIONS="${exports}_malloc,_free"

sed "s/@TRAMUXM_VERSION@/$version/" "$root/web/tramuxm.js" > "$out/tramuxm.js"
cp "$root/web/tramuxm.d.ts" "$root/web/wav.js" "$root/web/wav.d.ts" "$out/"
[[ -d "$root/web/page" ]] && cp "$root"/web/page/* "$out/"
sed "s/@TRAMUXM_VERSION@/$version/" "$root/web/package.json.in" > "$out/package.json"
cp "$root/web/README.md" "$out/README.md"
echo "web/build.sh: package tramuxm $version in $out"
