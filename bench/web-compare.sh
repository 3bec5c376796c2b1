#!/usr/bin/env bash
# Compares the CPU time of the npm package under node with the native
# library's rendering the same modules: 60 s of each (by default) at
# 44100 Hz as float frames, the load included, in one process per side and
# round (bench/web_render.mjs and bench_render_cpu, which both time the load
# and the render alone, not the process start nor the WebAssembly's
# compilation and warm-up). Each round runs both sides; the table gives the CPU seconds
# summed over the rounds per module and in total, and node's time as a
# multiple of the native library's.
#
# Needs node, the package built by `make web` and the native build (the
# benchmarks). Installs nothing.
#
# Usage: bench/web-compare.sh [options] MODULE.xm...
#   -p, --package DIR    the package folder (default: build/web)
#   -n, --native PATH    bench_render_cpu (default: build/bench_render_cpu)
#   -r, --rounds N       rounds (default 5)
#   -s, --seconds S      seconds rendered per module (default 60)
set -u
export LC_ALL=C
source "$(dirname "$0")/measure.sh"
here=$(cd "$(dirname "$0")/.." && pwd)

package="$here/build/web"
native="$here/build/bench_render_cpu"
rounds=5
seconds=60
modules=()
while (($#)); do
  case "$1" in
    -p|--package) package="$2"; shift 2 ;;
    -n|--native) native="$2"; shift 2 ;;
    -r|--rounds) rounds="$2"; shift 2 ;;
    -s|--seconds) seconds="$2"; shift 2 ;;
    -h|--help) usage 0 ;;
    --) shift; modules+=("$@"); break ;;
    -*) echo "web-compare.sh: unknown option $1" >&2; usage 2 ;;
    *) modules+=("$1"); shift ;;
  esac
done
((${#modules[@]})) || usage 2
[[ -x "$native" ]] || { echo "web-compare.sh: $native not found (build the benchmarks)" >&2; exit 1; }
[[ -r "$package/tramuxm.wasm" ]] || { echo "web-compare.sh: no package in $package (make web)" >&2; exit 1; }
command -v node >/dev/null || { echo "web-compare.sh: node not found" >&2; exit 1; }

declare -a nativeSum nodeSum
for ((i = 0; i < ${#modules[@]}; i++)); do nativeSum[i]=0; nodeSum[i]=0; done
add() {  # sums name, then the times, one a line
  local -n sums=$1
  local i=0 t
  while read -r t; do sums[i]=$(awk -v a="${sums[i]}" -v b="$t" 'BEGIN { printf "%.6f", a + b }'); i=$((i + 1)); done
  ((i == ${#modules[@]})) || { echo "web-compare.sh: a render failed" >&2; exit 1; }
}
for ((round = 0; round < rounds; round++)); do
  add nativeSum < <("$native" "$seconds" "${modules[@]}")
  add nodeSum < <(node "$here/bench/web_render.mjs" "$package" "$seconds" "${modules[@]}")
done

printf '%-34s %10s %10s %8s\n' module native node "node/nat"
totalNative=0 totalNode=0
for ((i = 0; i < ${#modules[@]}; i++)); do
  awk -v m="$(basename "${modules[i]}")" -v a="${nativeSum[i]}" -v b="${nodeSum[i]}" 'BEGIN {
    printf "%-34s %10.3f %10.3f %8.2f\n", m, a, b, (a > 0 ? b / a : 0) }'
  totalNative=$(awk -v a="$totalNative" -v b="${nativeSum[i]}" 'BEGIN { printf "%.6f", a + b }')
  totalNode=$(awk -v a="$totalNode" -v b="${nodeSum[i]}" 'BEGIN { printf "%.6f", a + b }')
done
awk -v n="${#modules[@]}" -v a="$totalNative" -v b="$totalNode" 'BEGIN {
  printf "%-34s %10.3f %10.3f %8.2f\n", "total (" n " modules)", a, b, (a > 0 ? b / a : 0) }'
echo "CPU seconds (process CPU time of load and render) summed over $rounds rounds of $seconds s renders at 44100 Hz;"
echo "native: the loop set this processor runs (TRAMUXM_FRAME_LOOPS=${TRAMUXM_FRAME_LOOPS:-best})."
