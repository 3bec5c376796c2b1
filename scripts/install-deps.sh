#!/usr/bin/env bash
# Installs the Debian packages that building and testing tramuxm needs, when
# they are missing. As root it installs them; otherwise it prints the
# apt-get line to run and stops.
#   scripts/install-deps.sh          build, tests, the command-line tool
#   scripts/install-deps.sh --extra  also the 32-bit toolchain, clang for the
#                                    fuzzers, valgrind and the Python package's
#                                    needs (used by .ci/run)
#   scripts/install-deps.sh --python also what building, installing and testing
#                                    the Python package needs
#   scripts/install-deps.sh --cross  also the cross compilers and emulators of
#                                    scripts/cross-check.sh: mingw-w64 and wine
#                                    (Windows), g++ for AArch64 and s390x and
#                                    qemu-user
#   scripts/install-deps.sh --web    also emscripten, node and npm for the
#                                    WebAssembly build and its npm package,
#                                    and chromium for the player page's tests
# (options combine: --extra --web)
set -euo pipefail

packages=(
  build-essential cmake pkg-config   # compiler and build
  libgtest-dev                       # unit tests
  libbenchmark-dev                   # benchmarks
  libsndfile1-dev                    # WAV, FLAC, Ogg, Opus and MP3 output of the tool
  libebur128-dev                     # loudness (info --loudness, render --normalize)
  libarchive-dev                     # archives in (.zip, .gz, .bz2, .xz) for render, play and info
  libsdl2-dev                        # real-time playback of the tool
  libncurses-dev                     # the screen of tramuxm play
  tmux                               # tests that drive that screen
  libcli11-dev                       # the tool's command-line parser
  nlohmann-json3-dev                 # the tool's JSON output
)
extra=0 web=0 python=0 cross=0
for option in "$@"; do
  case "$option" in
    --extra) extra=1 python=1 ;;
    --web) web=1 ;;
    --python) python=1 ;;
    --cross) cross=1 ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done
if ((extra)); then
  packages+=(
    g++-12-multilib                  # 32-bit build (not g++-multilib, which the
                                     # cross compilers of --cross conflict with)
    googletest                       # GoogleTest sources, built by the 32-bit build
    clang libclang-rt-14-dev         # libFuzzer and sanitizer runtimes
    valgrind                         # memory check
  )
fi
if ((cross)); then
  packages+=(
    mingw-w64 wine wine64            # x86-64 Windows: compilers, and wine to run
    g++-aarch64-linux-gnu            # AArch64 Linux
    g++-s390x-linux-gnu              # s390x Linux (big-endian)
    qemu-user                        # runs the two under emulation
    googletest                       # GoogleTest sources, built for each target
  )
fi
if ((python)); then
  packages+=(
    python3-dev python3-numpy pybind11-dev       # the extension: Python's headers, NumPy, pybind11
    python3-setuptools python3-pip python3-venv  # building and installing it
    python3-pytest                               # its tests
  )
fi
if ((web)); then
  packages+=(
    emscripten node-acorn            # WebAssembly build (acorn for optimised links)
    nodejs                           # node: the package's tests and benchmark
    chromium                         # headless browser for the player page's tests
  )
  # npm comes with some builds of nodejs; Debian's own nodejs needs the npm package.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "tramuxm needs these Debian packages, which are not installed:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
