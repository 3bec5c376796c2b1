#!/usr/bin/env bash
# Builds the fuzzers (Clang, libFuzzer, AddressSanitizer, UBSan) and runs each
# for a number of seconds over a copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    TARGET: xm, plugin, api (default: all)
#
#   SECONDS      run time per target (default 60)
#   FUZZ_JOBS    fuzzing processes per target (default 1; more use -fork)
#   FUZZ_BUILD   build folder (default build-fuzz)
#   FUZZ_KEEP=1  keep the grown corpus of earlier runs (fuzz/corpus-work)
#
# Every input that crashes, leaks, runs out of memory or hangs is copied to
# tests/hardening/inputs/<target>/, where test_hardening replays it from then
# on, and the script fails. For each target it prints the executions and the
# coverage (libFuzzer's cov: edges and ft: features) reached.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_PER_TARGET=${1:-60}
shift || true
TARGETS=("$@")
[[ ${#TARGETS[@]} -eq 0 ]] && TARGETS=(xm plugin api)
JOBS=${FUZZ_JOBS:-1}
BUILD=${FUZZ_BUILD:-build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh --extra installs it)" >&2
  exit 1
fi

echo "== building the fuzzers in $BUILD"
CC=clang CXX=clang++ cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_xm fuzz_plugin fuzz_api

status=0
for target in "${TARGETS[@]}"; do
  binary="$BUILD/fuzz_$target"
  seeds="fuzz/corpus/$target"
  work="fuzz/corpus-work/$target"
  artifacts="$BUILD/artifacts/$target"
  log="$BUILD/fuzz_$target.log"
  if [[ ! -x $binary || ! -d $seeds ]]; then
    echo "fuzz.sh: unknown target $target" >&2
    exit 2
  fi
  [[ ${FUZZ_KEEP:-0} == 1 ]] || rm -rf "$work"
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  cp -n "$seeds"/* "$work"/ 2>/dev/null || true

  # Through the API a module may be measured to its longest pass (30 minutes
  # of ticks, about a second in a release build, far longer under the
  # sanitizers): that target gets more time per input.
  timeout=20
  [[ $target == api ]] && timeout=90
  options=(-max_total_time="$SECONDS_PER_TARGET" -timeout="$timeout" -rss_limit_mb=2560 -max_len=65536
           -print_final_stats=1 -artifact_prefix="$artifacts/")
  # The API fuzzer's inputs are modules too, after their control bytes.
  [[ $target == xm || $target == api ]] && options+=(-dict=fuzz/xm.dict)
  # The plug-in writes a line to stderr for every block of the wrong size.
  [[ $target == plugin ]] && options+=(-close_fd_mask=2)
  [[ $JOBS -gt 1 ]] && options+=(-fork="$JOBS" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)

  echo "== fuzz_$target: ${SECONDS_PER_TARGET}s, $JOBS job(s), corpus $work"
  set +e
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$binary" "${options[@]}" "$work" >"$log" 2>&1
  result=$?
  set -e

  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  [[ -z $runs ]] && runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  echo "   executions: ${runs:-?}   ${coverage:-cov: ?}   corpus: $(ls "$work" | wc -l) files   log: $log"

  found=0
  for artifact in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
    [[ -e $artifact ]] || continue
    mkdir -p "tests/hardening/inputs/$target"
    # Named so that the ignore rules for libFuzzer's own artifacts (crash-*) miss it.
    kept="tests/hardening/inputs/$target/found-$(basename "$artifact")"
    cp "$artifact" "$kept"
    echo "   FOUND $(basename "$artifact") -> $kept"
    found=1
  done
  if [[ $result -ne 0 || $found -ne 0 ]]; then
    echo "fuzz_$target failed (exit $result); the end of its log:" >&2
    grep -v '^#[0-9]' "$log" | tail -40 >&2
    status=1
  fi
done
exit $status
