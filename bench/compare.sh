#!/usr/bin/env bash
# Compares the CPU time of tramuxm with xmp and openmpt123 rendering the same
# modules: 60 s of each (by default) at 44100 Hz with linear interpolation,
# 16-bit output to a pipe. The players run in turn, their order rotating from
# one round to the next, and every run is repeated; the table gives each
# player's CPU time (user + system, summed over the rounds) per module and in
# total, and tramuxm's time as a fraction of each peer's.
#
# Needs bash, xmp and openmpt123 (Debian packages xmp and openmpt123), perf
# (Debian package linux-perf; without it the coarser user + system time is
# used) and a built tramuxm. Installs nothing.
#
# Usage: bench/compare.sh [options] MODULE.xm...
#   -t, --tramuxm PATH   the tramuxm executable (default: build/tramuxm)
#   -r, --rounds N       rounds of runs per module (default 5)
#   -s, --seconds S      seconds rendered per run (default 60)
#   -m, --min-length S   leave out modules whose song lasts less than S seconds
#                        (one pass, as tramuxm info reports it)
#       --memory         also report each player's peak resident memory of one
#                        run (needs /usr/bin/time, Debian package time)
set -u
export LC_ALL=C
source "$(dirname "$0")/measure.sh"

tramuxm=""
rounds=5
seconds=60
minLength=""
memory=0
modules=()

while (($#)); do
  case "$1" in
    -t|--tramuxm) tramuxm="$2"; shift 2 ;;
    -r|--rounds) rounds="$2"; shift 2 ;;
    -s|--seconds) seconds="$2"; shift 2 ;;
    -m|--min-length) minLength="$2"; shift 2 ;;
    --memory) memory=1; shift ;;
    -h|--help) usage 0 ;;
    --) shift; modules+=("$@"); break ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage 2 ;;
    *) modules+=("$1"); shift ;;
  esac
done

[[ -n "$tramuxm" ]] || tramuxm="$(default_tramuxm)"
((${#modules[@]})) || usage 2
for tool in "$tramuxm" xmp openmpt123; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 1; }
done
if ((memory)) && [[ ! -x /usr/bin/time ]]; then
  echo "compare.sh: --memory needs /usr/bin/time (Debian package time)" >&2; exit 1
fi

# The command line of each player for one module.
player_names=(tramuxm xmp openmpt123)
player_command() {  # player module -> fills cmd
  case "$1" in
    tramuxm) cmd=("$tramuxm" render -q --seconds "$seconds" --format s16 -o - "$2") ;;
    xmp) cmd=(xmp -q --nocmd -i linear -f 44100 -t "$seconds" -c "$2") ;;
    openmpt123) cmd=(openmpt123 --batch --quiet --filter 2 --samplerate 44100 --end-time "$seconds" --stdout "$2") ;;
  esac
}

# Every player writes into one pipe, read by a process of this shell, so the
# reader's own CPU time is not counted with the player's.
exec 3> >(cat >/dev/null)

peak_kib() {
  /usr/bin/time -f '%M' -o /dev/fd/4 "$@" 4>&1 >&3 2>/dev/null
}

declare -A total
for p in "${player_names[@]}"; do total[$p]=0; done
declare -A memo mem

printf '%-34s %9s %9s %9s %8s %8s\n' module tramuxm xmp openmpt123 "t/xmp" "t/mpt"
count=0
for module in "${modules[@]}"; do
  if [[ ! -r "$module" ]]; then echo "compare.sh: cannot read $module" >&2; continue; fi
  if [[ -n "$minLength" ]]; then
    length=$(song_seconds "$module")
    if [[ -z "$length" ]] || awk -v a="$length" -v b="$minLength" 'BEGIN { exit !(a < b) }'; then
      continue
    fi
  fi
  declare -A sum=()
  for p in "${player_names[@]}"; do sum[$p]=0; done
  failed=0
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < 3; k++)); do
      p=${player_names[$(( (round + k) % 3 ))]}
      player_command "$p" "$module"
      if ! t=$(cpu_seconds "${cmd[@]}"); then
        echo "compare.sh: $p failed on $module" >&2; failed=1; break 2
      fi
      sum[$p]=$(awk -v a="${sum[$p]}" -v b="$t" 'BEGIN { printf "%.6f", a + b }')
    done
  done
  ((failed)) && continue
  if ((memory)); then
    for p in "${player_names[@]}"; do
      player_command "$p" "$module"
      kib=$(peak_kib "${cmd[@]}")
      if [[ -z "${memo[$p]:-}" ]] || ((kib > ${memo[$p]})); then memo[$p]=$kib; fi
      mem[$p]=$kib
    done
  fi
  for p in "${player_names[@]}"; do
    total[$p]=$(awk -v a="${total[$p]}" -v b="${sum[$p]}" 'BEGIN { printf "%.6f", a + b }')
  done
  count=$((count + 1))
  awk -v m="$(basename "$module")" -v a="${sum[tramuxm]}" -v b="${sum[xmp]}" -v c="${sum[openmpt123]}" 'BEGIN {
    printf "%-34s %9.3f %9.3f %9.3f %8.3f %8.3f\n", m, a, b, c, (b > 0 ? a / b : 0), (c > 0 ? a / c : 0) }'
  if ((memory)); then
    printf '%-34s %8sK %8sK %8sK\n' "  peak resident memory" "${mem[tramuxm]}" "${mem[xmp]}" "${mem[openmpt123]}"
  fi
done
((count)) || { echo "compare.sh: no module rendered" >&2; exit 1; }
awk -v n="$count" -v a="${total[tramuxm]}" -v b="${total[xmp]}" -v c="${total[openmpt123]}" 'BEGIN {
  printf "%-34s %9.3f %9.3f %9.3f %8.3f %8.3f\n", "total (" n " modules)", a, b, c, (b > 0 ? a / b : 0), (c > 0 ? a / c : 0) }'
echo "CPU seconds ($clock_name) summed over $rounds rounds of $seconds s renders at 44100 Hz."
if ((memory)); then
  printf 'largest peak resident memory: tramuxm %sK, xmp %sK, openmpt123 %sK\n' "${memo[tramuxm]}" "${memo[xmp]}" "${memo[openmpt123]}"
fi
