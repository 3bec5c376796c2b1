#!/usr/bin/env bash
# Traces a module with two builds of the tool and names the first tick and
# field where they part (scripts/trace_diff.py).
#
#   scripts/trace-compare.sh OLD_TOOL NEW_TOOL FILE.xm [trace options: --rate, --block, --from, --ticks]
#
# Exit status: 0 when the traces agree, 1 at a difference, 2 when a trace
# cannot be made.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
old_tool=$1 new_tool=$2 module=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$old_tool" trace "$module" --json "$@" > "$work/old.jsonl" || { echo "trace-compare: $old_tool failed" >&2; exit 2; }
"$new_tool" trace "$module" --json "$@" > "$work/new.jsonl" || { echo "trace-compare: $new_tool failed" >&2; exit 2; }
/usr/bin/python3 "$here/trace_diff.py" "$work/old.jsonl" "$work/new.jsonl"
