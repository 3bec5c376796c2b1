#!/usr/bin/env bash
# Renders a collection as a batch: the module trees given (folders are
# searched for modules by content) to WAV and to FLAC, with -j 1 and with -j
# N, each run repeated; prints the wall time and the CPU time (user +
# system) of each, the best and the median of the rounds, how many seconds
# of audio it renders per second of wall time, and what the outputs weigh.
# The outputs go to a scratch folder, removed afterwards.
#
# Needs bash and a built tramuxm. Installs nothing.
#
# Usage: bench/collection.sh [options] [TREE...]
#   -t, --tramuxm PATH   the tramuxm executable (default: build/tramuxm)
#   -r, --rounds N       runs of each configuration (default 5)
#   -j, --jobs N         the parallel run's jobs (default: the processors, nproc)
#   TREE...              folders or modules (default: ../shared/corpus and fuzz/corpus/xm)
set -u
export LC_ALL=C
source "$(dirname "$0")/measure.sh"

tramuxm=""
rounds=5
jobs="$(nproc)"
trees=()
while (($#)); do
  case "$1" in
    -t|--tramuxm) tramuxm="$2"; shift 2 ;;
    -r|--rounds) rounds="$2"; shift 2 ;;
    -j|--jobs) jobs="$2"; shift 2 ;;
    -h|--help) usage 0 ;;
    -*) echo "collection.sh: unknown option $1" >&2; usage 2 ;;
    *) trees+=("$1"); shift ;;
  esac
done
[[ -n "$tramuxm" ]] || tramuxm="$(default_tramuxm)"
[[ -x "$tramuxm" ]] || { echo "collection.sh: $tramuxm not found" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
if ((${#trees[@]} == 0)); then
  for tree in "$root/../shared/corpus" "$root/fuzz/corpus/xm"; do [[ -d "$tree" ]] && trees+=("$tree"); done
fi
((${#trees[@]})) || { echo "collection.sh: no module trees" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The modules (info's lines, one each) and the audio they hold: info's
# duration of one pass each.
read -r modules audio < <("$tramuxm" info --json "${trees[@]}" 2>/dev/null |
  awk -F'"duration":' '{ split($2, v, ","); s += v[1] } END { printf "%d %.1f\n", NR, s }')
echo "collection: ${trees[*]}"
echo "  $modules modules that play, ${audio} s of audio (one pass each); $rounds rounds; $(nproc) processors"
printf '%-6s %4s  %9s %9s  %9s  %9s  %8s\n' format jobs "wall best" "median" "cpu best" "audio/s" "MB out"

# One configuration: rounds of a batch into a fresh folder.
run() {  # type jobs
  local type="$1" jobs="$2" walls=() cpus=() out="$scratch/out" t bytes
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$out"
    local TIMEFORMAT='%3R %3U %3S'
    t=$({ time "$tramuxm" render "${trees[@]}" -o "$out" --output-type "$type" -j "$jobs" -q >/dev/null 2>&1; } 2>&1)
    walls+=("$(awk -v t="$t" 'BEGIN { split(t, p, " "); print p[1] }')")
    cpus+=("$(awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%.3f", p[2] + p[3] }')")
  done
  bytes=$(du -sb "$out" | cut -f1)
  local sorted best median cpu
  sorted=$(printf '%s\n' "${walls[@]}" | sort -g)
  best=$(echo "$sorted" | head -1)
  median=$(echo "$sorted" | sed -n "$(( (rounds + 1) / 2 ))p")
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -g | head -1)
  printf '%-6s %4s  %8.3fs %8.3fs  %8.3fs  %8.0fx  %8.1f\n' "$type" "$jobs" "$best" "$median" "$cpu" \
    "$(awk -v a="$audio" -v w="$best" 'BEGIN { print (w > 0 ? a / w : 0) }')" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')"
}

for type in wav flac; do
  run "$type" 1
  run "$type" "$jobs"
done
