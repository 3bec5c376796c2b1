#!/usr/bin/env bash
# Compares `tramuxm info --loudness` with ffmpeg's ebur128 filter, another EBU
# R128 meter, on modules (default: every module of ../shared/corpus): one pass
# of each rendered to a 32-bit float WAV file and measured by ffmpeg. Prints
# the three figures of both and their differences, and the largest
# difference of each figure at the end; exits 1 when one is above 0.2.
#
# Needs a built tramuxm and ffmpeg (Debian package ffmpeg).
#
# Usage: scripts/loudness-vs-ffmpeg.sh [-t TRAMUXM] [MODULE.xm...]
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
tramuxm="$here/../build/tramuxm"
if [[ "${1:-}" == "-t" ]]; then tramuxm="$2"; shift 2; fi
modules=("$@")
if ((${#modules[@]} == 0)); then modules=("$here"/../../shared/corpus/*.xm); fi
command -v ffmpeg > /dev/null || { echo "needs ffmpeg" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-28s %23s   %23s   %s\n' "" "tramuxm (I, LRA, TP)" "ffmpeg (I, LRA, TP)" "differences"
worst="0 0 0"
for module in "${modules[@]}"; do
  ours=$("$tramuxm" info "$module" --loudness | sed -n 's/^Loudness: \(.*\) LUFS integrated, range \(.*\) LU, true peak \(.*\) dBTP$/\1 \2 \3/p')
  "$tramuxm" render "$module" -q --force --format f32 -o "$scratch/pass.wav" || continue
  theirs=$(ffmpeg -nostats -hide_banner -i "$scratch/pass.wav" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Integrated loudness:/ {s = 1} s && /I:/ {i = $2} s && /LRA:/ {r = $2} s && /Peak:/ {p = $2} END {print i, r, p}')
  line=$(awk -v a="$ours" -v b="$theirs" -v w="$worst" 'BEGIN {
    split(a, x, " "); split(b, y, " "); split(w, m, " ")
    for (k = 1; k <= 3; ++k) { d[k] = x[k] - y[k]; if (d[k] < 0) d[k] = -d[k]; if (d[k] > m[k]) m[k] = d[k] }
    printf "%7.1f %7.1f %7.1f   %7.1f %7.1f %7.1f   %.2f %.2f %.2f|%g %g %g", x[1], x[2], x[3], y[1], y[2], y[3], d[1], d[2], d[3], m[1], m[2], m[3] }')
  worst=${line#*|}
  printf '%-28s %s\n' "$(basename "$module")" "${line%|*}"
done
read -r i r p <<< "$worst"
printf 'largest differences: integrated %s LU, range %s LU, true peak %s dB\n' "$i" "$r" "$p"
awk -v i="$i" -v r="$r" -v p="$p" 'BEGIN {exit (i > 0.2 || r > 0.2 || p > 0.2) ? 1 : 0}'
