#!/usr/bin/env bash
# Builds tramuxm for another platform, installs it into a prefix, and checks
# the installed library there: every golden row of ../shared/golden/renders.tsv
# (rows run in parallel), a seek to 20 hours of a song repeating for ever
# (the frame number past 2^31), a fade whose digest is the native one, and
# the demo module loaded through a path in UTF-8.
#
#   scripts/cross-check.sh TARGET
#
#   windows  x86-64 Windows (mingw-w64), run under wine through the DLL; the
#            examples are built with the installed files and run there too,
#            and the tests but those that are POSIX programs
#   aarch64  AArch64 Linux, under qemu-aarch64; the tests run there as well
#   s390x    s390x Linux (big-endian), under qemu-s390x; the tests as well
#   native   this machine, with the same steps (no emulator)
#
# The build is build-TARGET, the prefix build-TARGET/prefix. Needs the
# packages of scripts/install-deps.sh --cross, and ../shared for the golden
# rows and the modules (TRAMUXM_GOLDEN and TRAMUXM_CORPUS name others; without
# them the rows are skipped, with a message, and the rest is checked). Set
# CROSS_ROWS=each-module to check only the first row of each module. Fails
# loudly on any mismatch.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:?usage: scripts/cross-check.sh windows|aarch64|s390x|native}
golden=${TRAMUXM_GOLDEN:-$root/../shared/golden/renders.tsv}
corpus=${TRAMUXM_CORPUS:-$root/../shared/corpus}
jobs=${JOBS:-$(nproc)}
(( jobs > 8 )) && jobs=8
build=$root/build-$target
prefix=$build/prefix
started=$SECONDS

toolchain=()
tests=ON
emulator=()
case "$target" in
  windows)
    toolchain=(--toolchain "$root/cmake/toolchains/x86_64-w64-mingw32.cmake")
    export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    emulator=(wine)
    ;;
  aarch64|s390x)
    toolchain=(--toolchain "$root/cmake/toolchains/$target-linux-gnu.cmake")
    emulator=("qemu-$target" -L "/usr/$target-linux-gnu")
    ;;
  native) tests=OFF ;;  # make test runs them
  *) echo "cross-check.sh: unknown target $target" >&2; exit 2 ;;
esac
rowsSkipped=""
[[ -f $golden ]] || rowsSkipped="no golden renders at $golden"
[[ -d $corpus ]] || rowsSkipped="no corpus at $corpus"

step() { echo "-- $target: $* ($((SECONDS - started)) s)"; }

if [[ $target == windows ]]; then
  # Before the build, whose test discovery runs the tests under wine.
  mkdir -p "$build"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    step "wine prefix"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
fi

step "build and install"
cmake -S . -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DTRAMUXM_BUILD_CLI=OFF -DTRAMUXM_BUILD_BENCH=OFF -DTRAMUXM_BUILD_TESTS=$tests >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/tramuxm/tramuxm.h lib/pkgconfig/tramuxm.pc lib/cmake/tramuxm/tramuxmConfig.cmake; do
  [[ -f $prefix/$file ]] || { echo "cross-check.sh: $file not installed" >&2; exit 1; }
done

libdir=$prefix/lib
if [[ $target == windows ]]; then
  # The names a DLL exports, one a line, from its table of name pointers.
  dll_exports() {
    x86_64-w64-mingw32-objdump -p "$1" |
      sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p'
  }
  # The DLL exports the C API and nothing else; its import library and the
  # static library are installed beside it.
  for file in bin/libtramuxm-player.dll lib/libtramuxm-player.dll.a lib/libtramuxm-player.a; do
    [[ -f $prefix/$file ]] || { echo "cross-check.sh: $file not installed" >&2; exit 1; }
  done
  exported=$(dll_exports "$prefix/bin/libtramuxm-player.dll" | sort)
  declared=$(sed -n 's/^TRAMUXM_API[^;(]*\b\(tramuxm_[a-z0-9_]*\)\s*(.*/\1/p' "$prefix/include/tramuxm/tramuxm.h" | sort)
  if [[ $exported != "$declared" ]]; then
    echo "cross-check.sh: the DLL's exports differ from the header's functions:" >&2
    diff <(echo "$declared") <(echo "$exported") >&2 || true
    exit 1
  fi
  # The plug-in: its entry points and the host object-model classes only.
  leaks=$(dll_exports "$prefix/lib/tramuxm/libtramuxm.dll" |
    grep -vE '^(KYR_Init|KYR_Exit)$' | grep -vE '^_Z(N|NK|TV|TI|TS|Th|Tv)?[0-9]*(KYR_|__KYR_)' || true)
  if [[ -n $leaks ]]; then
    echo "cross-check.sh: the plug-in DLL exports more than its entry points and classes:" >&2
    echo "$leaks" | head -n 20 >&2
    exit 1
  fi
  export WINEPATH="$prefix/bin"
else
  # The installed library wherever GNUInstallDirs put it (lib, lib64, ...).
  libdir=$(dirname "$(find "$prefix" -name 'libtramuxm-player.so' | head -n1)")
  export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi

# No fused multiply-add anywhere in the library: the golden rows would catch
# most, this catches every one.
case "$target" in
  windows) library=$prefix/bin/libtramuxm-player.dll objdump=x86_64-w64-mingw32-objdump fused='vfn?m(add|sub)' ;;
  aarch64) library=$libdir/libtramuxm-player.so objdump=aarch64-linux-gnu-objdump fused='fn?m(add|sub)|fml[as]' ;;
  s390x) library=$libdir/libtramuxm-player.so objdump=s390x-linux-gnu-objdump fused='m[as][de]br?|[wv]fn?m[as][sdx]?b' ;;
  native) library=$libdir/libtramuxm-player.so objdump=objdump fused='vfn?m(add|sub)' ;;
esac
fusedCount=$("$objdump" -d "$library" |
  awk -F'\t' -v pattern="^(${fused})" 'NF >= 3 { split($3, word, " "); if (word[1] ~ pattern) n++ } END { print n + 0 }')
if (( fusedCount > 0 )); then
  echo "cross-check.sh: $library holds $fusedCount fused multiply-adds" >&2
  exit 1
fi

step "golden driver against the installed library"
cmake -S tests/platform -B "$build/driver" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Werror" >/dev/null
cmake --build "$build/driver" >/dev/null
driver=$build/driver/golden_driver
[[ $target == windows ]] && driver+=.exe

if [[ -n $rowsSkipped ]]; then
  echo "$target: golden rows skipped: $rowsSkipped"
else
  # Twice as many parts as processes at once, so that the slow rows spread.
  parts=$((2 * jobs))
  step "golden rows in $parts parts, $jobs at a time"
  rows=()
  [[ ${CROSS_ROWS:-all} == each-module ]] && rows=(--each-module)
  results=$build/golden-results
  rm -rf "$results" && mkdir -p "$results"
  seq 0 $((parts - 1)) | xargs -P"$jobs" -I{} sh -c \
    '"$@" > "'"$results"'/part-{}.txt" 2>&1; echo $? > "'"$results"'/part-{}.status"' \
    sh "${emulator[@]}" "$driver" --part "{}/$parts" "${rows[@]}" "$golden" "$corpus"
  cat "$results"/part-*.txt | tr -d '\r' | grep -v '^golden: ' || true
  read -r matched taken < <(cat "$results"/part-*.txt | tr -d '\r' |
    awk '/^golden: [0-9]+ of [0-9]+ rows match$/ { m += $2; t += $4 } END { print m + 0, t + 0 }')
  echo "$target: $matched of $taken golden rows match"
  if grep -qv '^0$' "$results"/part-*.status || (( taken == 0 || matched != taken )); then
    echo "cross-check.sh: $target: golden rows differ" >&2
    exit 1
  fi
fi

step "seek to 20 hours, fade, a UTF-8 path"
utf8=$build/démo-ß-日本.xm
cp examples/finalman-quickie.xm "$utf8"
"${emulator[@]}" "$driver" --checks "$utf8"

if [[ $target == windows ]]; then
  step "examples built with the installed files, under wine"
  cmake -S examples -B "$build/examples" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Werror" >/dev/null
  cmake --build "$build/examples" >/dev/null
  x86_64-w64-mingw32-gcc-posix -std=c99 -O2 -Wall -Wextra -Werror -pedantic -static \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags tramuxm) \
    -o "$build/examples/play_raw.exe" examples/play_raw.c \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --static --libs tramuxm)
  shared=$(wine "$build/examples/render_s16.exe" examples/finalman-quickie.xm | sha256sum | cut -d' ' -f1)
  static=$(wine "$build/examples/render_s16_static.exe" examples/finalman-quickie.xm | sha256sum | cut -d' ' -f1)
  floats=$(wine "$build/examples/play_raw.exe" examples/finalman-quickie.xm | sha256sum | cut -d' ' -f1)
  # The same frames as the native tool gives, where it is built.
  tool=${TRAMUXM_NATIVE_TOOL:-$root/build/tramuxm}
  if [[ -x $tool ]]; then
    want16=$("$tool" render examples/finalman-quickie.xm --format s16 --quiet -o - 2>/dev/null | sha256sum | cut -d' ' -f1)
    want32=$("$tool" render examples/finalman-quickie.xm --format f32 --quiet -o - | sha256sum | cut -d' ' -f1)
  else
    echo "(no native tool at $tool: the examples are compared with each other only)"
    want16=$shared
    want32=$floats
  fi
  if [[ $shared != "$want16" || $static != "$want16" || $floats != "$want32" ]]; then
    echo "cross-check.sh: the examples under wine give other frames" \
      "(render_s16 $shared, render_s16_static $static, play_raw $floats)" >&2
    exit 1
  fi
  echo "examples: render_s16, render_s16_static and play_raw give the native frames"
fi

if [[ $tests == ON ]]; then
  step "tests under ${emulator[0]}"
  # ctest runs them (and GoogleTest's discovery) through the toolchain's
  # emulator.
  # Not the test that renders 20 hours of frames to compare with a seek there
  # (minutes under emulation): the driver's seek above checks the 64-bit count.
  retry=()
  # A program that wine fails to start is tried once more.
  [[ $target == windows ]] && retry=(--repeat until-pass:2)
  ctest --test-dir "$build" -j"$jobs" --output-on-failure "${retry[@]}" -E '^SeekSeconds\.TwentyHours' >"$build/tests.log" 2>&1 ||
    { tail -n 60 "$build/tests.log" >&2; echo "cross-check.sh: $target: tests failed" >&2; exit 1; }
  grep -E 'tests passed' "$build/tests.log"
fi

step "done"
