#!/usr/bin/env bash
# The plug-in's dynamic symbol table holds the two entry points and the host
# object-model classes, nothing of the engine, mixer, reader or player.
set -euo pipefail
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
for entry in KYR_Init KYR_Exit; do
  grep -qx "$entry" <<<"$symbols" || { echo "missing export: $entry"; exit 1; }
done
leaks=$(grep -v -E '^(KYR_Init|KYR_Exit)$' <<<"$symbols" \
  | grep -v -E '^_Z(N|TV|TI|TS|Th|Tv)?[0-9]*(KYR_|__KYR_)' \
  | grep -v -E '^_Z(TV|TI|TS)N?[0-9]+(KYR_|__KYR_)' \
  | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [[ -n "$leaks" ]]; then
  echo "symbols that should not be exported:"
  echo "$leaks" | c++filt
  exit 1
fi
echo "exports OK: $(wc -l <<<"$symbols") symbols"
