#!/usr/bin/env bash
# Builds the library and its tests as 32-bit code (-m32) in build-m32 and runs
# the tests. GoogleTest is built from /usr/src/googletest; the command-line
# tool and the benchmarks are left out (their libraries have no 32-bit
# packages). Needs g++-12-multilib (scripts/install-deps.sh --extra).
#   scripts/build-m32.sh [BUILD_TYPE]   (default Release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${M32_BUILD:-build-m32}
JOBS=${JOBS:-$(nproc)}

if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  echo "build-m32.sh: no 32-bit toolchain (install g++-12-multilib: scripts/install-deps.sh --extra)" >&2
  exit 1
fi
# The kernel's asm/ headers serve 32- and 64-bit code alike, but -m32 finds
# them only through the /usr/include/asm link of gcc-multilib, a package that
# cannot be installed beside the cross compilers of the other platforms' checks.
# Without it, a folder of our own holds the same link.
m32_flags=-m32
if ! echo '#include <asm/errno.h>' | g++ -m32 -E -x c++ - -o /dev/null 2>/dev/null; then
  asm_dir=$(realpath -m "$BUILD/m32-include")
  mkdir -p "$asm_dir"
  ln -sfn "/usr/include/$(gcc -dumpmachine)/asm" "$asm_dir/asm"
  m32_flags="-m32 -isystem $asm_dir"
fi
if [[ ! -f /usr/src/googletest/CMakeLists.txt ]]; then
  echo "build-m32.sh: /usr/src/googletest is missing (package googletest)" >&2
  exit 1
fi

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE="${1:-Release}" -DTRAMUXM_M32=ON \
  -DCMAKE_C_FLAGS="$m32_flags" -DCMAKE_CXX_FLAGS="$m32_flags" -DCMAKE_EXE_LINKER_FLAGS=-m32 \
  -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_MODULE_LINKER_FLAGS=-m32
cmake --build "$BUILD" -j"$JOBS"
# The plug-in and the test programs really are 32-bit code.
# (byte 4 of an ELF file, its class: 1 for 32-bit)
elf_class=$(od -An -tx1 -j4 -N1 "$BUILD/libtramuxm.so" | tr -d ' ')
[[ $elf_class == 01 ]] || { echo "build-m32.sh: libtramuxm.so is not 32-bit code" >&2; exit 1; }
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS"
