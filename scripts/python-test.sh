#!/usr/bin/env bash
# The Python package: builds it from this repository (its extension over the
# static library, which the project's CMake builds with its exactness flags),
# installs it into a fresh virtual environment over Debian's /usr/bin/python3
# (whose NumPy and pytest it uses), and runs its tests there, against the
# installed package rather than the sources. Fails on any failing test, and
# when no test is found at all.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$PYTHON" -m venv --system-site-packages "$work/venv"
# --no-index: everything comes from Debian's packages, nothing is downloaded.
"$work/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index ./python
# -P: the current folder is not put on the path, so the installed package is the one tested.
status=0
(cd "$work" && "$work/venv/bin/python" -P -m pytest -p no:cacheprovider -q -rs "$OLDPWD/python/tests") || status=$?
if [[ $status -eq 5 ]]; then
  echo "python-test: pytest found no tests in python/tests" >&2
  exit 1
fi
exit $status
