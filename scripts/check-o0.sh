#!/usr/bin/env bash
# Checks that optimisation does not change the output: builds the tool and the
# plug-in without optimisation (Debug, -O0) into build-o0, then renders the
# demo module and two real modules (when the corpus is there) for 20 seconds
# each as raw floats with both that build and the release build in build/,
# and compares the bytes. Exits non-zero on any difference.
#   scripts/check-o0.sh            (from anywhere; builds what is missing)
#   BUILD=build-x scripts/check-o0.sh   compares with the release build in build-x
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
release="$root/${BUILD:-build}"
debug="$root/build-o0"
corpus="${TRAMUXM_CORPUS:-$root/../shared/corpus}"
jobs="$(nproc)"

cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" --target tramuxm_cli tramuxm_plugin -j"$jobs" >/dev/null
cmake -S "$root" -B "$debug" -DCMAKE_BUILD_TYPE=Debug -DTRAMUXM_BUILD_TESTS=OFF -DTRAMUXM_BUILD_BENCH=OFF >/dev/null
cmake --build "$debug" --target tramuxm_cli tramuxm_plugin -j"$jobs" >/dev/null

modules=("$root/examples/finalman-quickie.xm")
for name in music__song2.xm music__song02.xm; do
  if [[ -f "$corpus/$name" ]]; then modules+=("$corpus/$name"); fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for module in "${modules[@]}"; do
  name="$(basename "$module")"
  "$release/tramuxm" render "$module" --seconds 20 --format f32 -o - --quiet >"$scratch/release.f32"
  "$debug/tramuxm" render "$module" --seconds 20 --format f32 -o - --quiet >"$scratch/o0.f32"
  if cmp -s "$scratch/release.f32" "$scratch/o0.f32"; then
    echo "same floats: $name"
  else
    echo "DIFFERENT floats between -O0 and release: $name" >&2
    cmp "$scratch/release.f32" "$scratch/o0.f32" | head -1 >&2 || true
    status=1
  fi
done
exit $status
