#!/usr/bin/env bash
# Builds the library's tests with ThreadSanitizer and runs the tests in which
# players render side by side in threads: eight players on eight modules, and
# two players on one shared module. Any report of ThreadSanitizer fails the
# run.
#
#   scripts/tsan.sh [BUILD_DIR]    default: build-tsan
#
#   TSAN_JOBS   build processes (default: one per processor)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-tsan}
JOBS=${TSAN_JOBS:-$(nproc)}

echo "== ThreadSanitizer build in $BUILD"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAMUXM_TSAN=ON \
  -DTRAMUXM_BUILD_BENCH=OFF -DTRAMUXM_BUILD_CLI=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target test_library

log="$BUILD/tsan.log"
echo "== players in threads under ThreadSanitizer (log: $log)"
set +e
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "$BUILD/test_library" --gtest_filter='Threads.*' >"$log" 2>&1
result=$?
set -e
if [[ $result -ne 0 ]] || grep -q 'ThreadSanitizer' "$log" || ! grep -q '^\[       OK \] Threads\.' "$log"; then
  echo "tsan.sh: failed (exit $result); the end of the log:" >&2
  tail -60 "$log" >&2
  exit 1
fi
grep '^\[       OK \]' "$log"
echo "tsan.sh: no data races reported"
