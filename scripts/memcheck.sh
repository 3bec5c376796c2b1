#!/usr/bin/env bash
# Memory check: the command-line tool renders one module under valgrind
# memcheck, which must report no error and no byte definitely or indirectly
# lost. The module is a corpus module (TRAMUXM_CORPUS, or ../shared/corpus),
# or the demo module when there is no corpus.
#   scripts/memcheck.sh [MODULE.xm]
#   MEMCHECK_BUILD  build folder with the tool (default: build, as make test
#                   leaves it; configured and built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${MEMCHECK_BUILD:-build}
CORPUS=${TRAMUXM_CORPUS:-../shared/corpus}

if ! command -v valgrind >/dev/null; then
  echo "memcheck.sh: valgrind is missing (scripts/install-deps.sh --extra installs it)" >&2
  exit 1
fi
module=${1:-}
if [[ -z $module ]]; then
  module=examples/finalman-quickie.xm
  [[ -f $CORPUS/music__song02.xm ]] && module=$CORPUS/music__song02.xm
fi

if [[ ! -f $BUILD/CMakeCache.txt ]]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! cmake --build "$BUILD" -j"$(nproc)" --target tramuxm_cli tramuxm_plugin >"$BUILD/memcheck-build.log" 2>&1; then
  cat "$BUILD/memcheck-build.log" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== valgrind memcheck: tramuxm render $module"
valgrind --error-exitcode=1 --errors-for-leak-kinds=definite,indirect --leak-check=full \
  --track-origins=yes -q \
  "$BUILD/tramuxm" render "$module" -o "$out/memcheck.wav" --force -q -j 1
echo "   no errors, nothing lost"
