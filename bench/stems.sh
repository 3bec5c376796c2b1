#!/usr/bin/env bash
# Stems of a module in one pass against one render per channel, as the tool
# does them: `tramuxm render --stems` once, then `tramuxm render --solo N`
# for every channel, each writing 32-bit raw floats to a scratch folder. Prints
# the CPU time (task-clock) of both (perf stat; without perf,
# the shell's user + system time), and their ratio. Writing the files is part
# of both: the stems write the same bytes as the solo renders, and the mix.
#
# Needs a built tramuxm; perf (Debian package linux-perf) for task-clock.
#
# Usage: bench/stems.sh [-t TRAMUXM] [-s SECONDS] MODULE.xm (default:
#        ../shared/corpus/music__song2.xm, 32 channels; 60 seconds)
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
tramuxm="$here/../build/tramuxm"
seconds=60
while (($#)); do
  case "$1" in
    -t) tramuxm="$2"; shift 2 ;;
    -s) seconds="$2"; shift 2 ;;
    *) break ;;
  esac
done
module="${1:-$here/../../shared/corpus/music__song2.xm}"
[[ -f "$module" ]] || { echo "no module: $module" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
channels=$("$tramuxm" info "$module" --json | sed -n 's/^  "channels": \([0-9]*\),/\1/p')

measure() {  # prints the CPU milliseconds of the command
  if command -v perf > /dev/null && perf stat -x, -e task-clock -o "$scratch/stat" true 2> /dev/null; then
    perf stat -x, -e task-clock -o "$scratch/stat" "$@" > /dev/null 2>&1
    awk -F, '$3 ~ /^task-clock/ {printf "%.0f\n", $1}' "$scratch/stat"
  else
    local TIMEFORMAT='%U %S'
    { time "$@" > /dev/null 2>&1; } 2> "$scratch/time"
    awk '{printf "%.0f\n", ($1 + $2) * 1000}' "$scratch/time"
  fi
}

stems() { "$tramuxm" render "$module" --seconds "$seconds" -q --force --stems -o "$scratch/mix.raw"; }
solos() {
  for ((c = 1; c <= channels; ++c)); do
    "$tramuxm" render "$module" --seconds "$seconds" -q --force --solo "$c" -o "$scratch/solo.raw"
  done
}
plain() { "$tramuxm" render "$module" --seconds "$seconds" -q --force -o "$scratch/mix.raw"; }
export -f stems solos plain
export tramuxm module seconds scratch channels

plainMs=$(measure bash -c plain)
stemsMs=$(measure bash -c stems)
solosMs=$(measure bash -c solos)
printf '%s, %s s, %s channels: CPU milliseconds\n' "$(basename "$module")" "$seconds" "$channels"
printf '  %-26s %8s\n' "the mix alone" "$plainMs" "--stems (mix and stems)" "$stemsMs" "--solo N, every channel" "$solosMs"
awk -v a="$stemsMs" -v b="$solosMs" 'BEGIN {if (b > 0) printf "  the stems cost %.2f of the solo renders\n", a / b}'
