# Shared by the benchmark scripts (sourced, not run, before they read their
# options): their usage text, the tool they run by default, the CPU time of a
# command and the length of a module's pass. The last two need fd 3 open for
# the command's standard output, and $tramuxm set to the tool.

# The usage: the sourcing script's comment block up to `set -u`; exits with
# the status given (2 by default).
usage() { sed -n '2,/^set -u/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit "${1:-2}"; }

# The tool of the build beside the benchmarks.
default_tramuxm() { echo "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/tramuxm"; }

# CPU time of one run, in seconds: the task-clock of the command's process
# (and its children) as perf stat counts it, to the microsecond; without perf,
# user + system time from bash's time keyword (to the millisecond).
if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then
  cpu_seconds() {
    local out
    out=$(perf stat -x, -e task-clock -- "$@" 2>&1 >&3 | awk -F, '$3 == "task-clock" { print $1 }') || return 1
    [[ -n "$out" ]] || return 1
    awk -v t="$out" 'BEGIN { printf "%.6f", t / 1000 }'
  }
  clock_name="task-clock (perf stat)"
else
  cpu_seconds() {
    local TIMEFORMAT='%3U %3S' out
    out=$({ time "$@" >&3 2>/dev/null; } 2>&1) || return 1
    awk -v t="$out" 'BEGIN { split(t, p, " "); printf "%.3f", p[1] + p[2] }'
  }
  clock_name="user + system time"
fi

# Song length in seconds of one pass, from tramuxm info ("Duration: m:ss.mmm").
song_seconds() {
  "$tramuxm" info "$1" 2>/dev/null | awk '/^Duration:/ {
    n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s; exit }'
}
