#!/usr/bin/env bash
# The layers look only down: every #include "folder/..." of a source folder
# names a folder it may use. module/ at the bottom, then mixer/, engine/,
# then library/ and player/ (with host/, the records host and plug-in share,
# below player/ and standin/); the tool on top reaches the core only through
# the C API (and the plug-in through the stand-in).
#
#   tests/layers/check_includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"

declare -A allowed=(
  [module]="module"
  [mixer]="mixer module"
  [engine]="engine mixer module"
  [host]="host"
  [player]="player host engine mixer module"
  [library]="library engine mixer module tramuxm"
  [standin]="standin host"
  [cli]="cli standin host tramuxm"
)
faults=0
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || continue
  while IFS=: read -r file line target; do
    used=${target%%/*}
    ok=no
    for name in ${allowed[$folder]}; do
      [[ $used == "$name" ]] && ok=yes
    done
    if [[ $ok == no ]]; then
      echo "$file:$line: $folder/ may not include $used/ ($target)"
      faults=$((faults + 1))
    fi
  done < <(grep -rnoE '^#include "[a-z_]+/[^"]+"' --include='*.cpp' --include='*.h' "$folder" \
             | sed -E 's/:#include "/:/; s/"$//')
done
if ((faults > 0)); then
  echo "$faults include(s) against the layers"
  exit 1
fi
echo "layers OK"
