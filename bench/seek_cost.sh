#!/usr/bin/env bash
# What a start late in a module costs the tool, as a whole process: the CPU
# time of `tramuxm render --start` to the last second of each module's pass,
# against rendering the whole pass, both as 16-bit samples to a pipe. Runs
# alternate; the table gives the median and the least of the rounds' CPU
# seconds (task-clock from perf stat; without perf, user + system time), and
# the ratio of each. On a busy machine the least is the steadier figure.
#
# Needs bash, perf (Debian package linux-perf) and a built tramuxm. Installs
# nothing.
#
# Usage: bench/seek_cost.sh [options] MODULE.xm...
#   -t, --tramuxm PATH   the tramuxm executable (default: build/tramuxm)
#   -r, --rounds N       rounds of runs per module (default 5)
set -u
export LC_ALL=C
source "$(dirname "$0")/measure.sh"

tramuxm=""
rounds=5
modules=()

while (($#)); do
  case "$1" in
    -t|--tramuxm) tramuxm="$2"; shift 2 ;;
    -r|--rounds) rounds="$2"; shift 2 ;;
    -h|--help) usage 0 ;;
    --) shift; modules+=("$@"); break ;;
    -*) echo "seek_cost.sh: unknown option $1" >&2; usage 2 ;;
    *) modules+=("$1"); shift ;;
  esac
done
[[ -n "$tramuxm" ]] || tramuxm="$(default_tramuxm)"
((${#modules[@]})) || usage 2
command -v "$tramuxm" >/dev/null || { echo "seek_cost.sh: $tramuxm not found" >&2; exit 1; }

# Every run writes into one pipe, read by a process of this shell.
exec 3> >(cat >/dev/null)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { sort -n | head -n 1; }

printf '%-34s %9s %10s %10s %7s %10s %10s %7s\n' module "pass (s)" "whole s" "start s" ratio \
  "least w" "least s" ratio
for module in "${modules[@]}"; do
  pass=$(song_seconds "$module")
  if [[ -z "$pass" ]] || awk -v s="$pass" 'BEGIN { exit !(s < 2) }'; then
    echo "seek_cost.sh: $module: no pass of at least 2 s; left out" >&2
    continue
  fi
  start=$(awk -v s="$pass" 'BEGIN { printf "%.3f", s - 1 }')
  whole=() late=()
  for ((r = 0; r < rounds; r++)); do
    whole+=("$(cpu_seconds "$tramuxm" render -q --format s16 -o - "$module")")
    late+=("$(cpu_seconds "$tramuxm" render -q --start "$start" --format s16 -o - "$module")")
  done
  w=$(printf '%s\n' "${whole[@]}" | median)
  l=$(printf '%s\n' "${late[@]}" | median)
  lw=$(printf '%s\n' "${whole[@]}" | least)
  ll=$(printf '%s\n' "${late[@]}" | least)
  printf '%-34s %9.1f %10.4f %10.4f %7.3f %10.4f %10.4f %7.3f\n' "$(basename "$module")" "$pass" "$w" "$l" \
    "$(awk -v a="$l" -v b="$w" 'BEGIN { print a / b }')" "$lw" "$ll" "$(awk -v a="$ll" -v b="$lw" 'BEGIN { print a / b }')"
done
