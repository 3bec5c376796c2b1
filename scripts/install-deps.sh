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
set -euo pipefail

packages=(
  build-essential cmake pkg-config   # compiler and build
  libgtest-dev                       # unit tests
  libbenchmark-dev                   # benchmarks
  libsndfile1-dev                    # WAV, FLAC, Ogg, Opus and MP3 output of the tool
  libebur128-dev                     # loudness (info --loudness, render --normalize)
  libsdl2-dev                        # real-time playback of the tool
  libncurses-dev                     # the screen of tramuxm play
  tmux                               # tests that drive that screen
  libcli11-dev                       # the tool's command-line parser
  nlohmann-json3-dev                 # the tool's JSON output
)
python_packages=(
  python3-dev python3-numpy pybind11-dev   # the extension: Python's headers, NumPy, pybind11
  python3-setuptools python3-pip python3-venv  # building and installing it
  python3-pytest                         # its tests
)
if [[ "${1:-}" == "--python" ]]; then
  packages+=("${python_packages[@]}")
fi
if [[ "${1:-}" == "--extra" ]]; then
  packages+=("${python_packages[@]}")
  packages+=(
    g++-multilib                     # 32-bit build
    googletest                       # GoogleTest sources, built by the 32-bit build
    clang libclang-rt-14-dev         # libFuzzer and sanitizer runtimes
    valgrind                         # memory check
  )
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
