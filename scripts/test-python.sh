#!/usr/bin/env bash
# Builds the Python module kartlo and installs it into a scratch virtual environment, offline,
# as the README tells users to, then runs its tests with pytest. Training is compared with
# the kartlo-train program of the release build (built here if it is missing or stale).
#
#   scripts/test-python.sh [PYTEST ARGUMENTS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/ensure-deps.sh

[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target kartlo-train

venv="$(mktemp -d "${TMPDIR:-/tmp}/kartlo-python.XXXXXX")"
trap 'rm -rf "$venv"' EXIT
# Debian's pip will not install into the system's Python: a virtual environment that sees the
# system's packages (numpy, pytest, setuptools, pybind11) takes the module.
/usr/bin/python3 -m venv --system-site-packages "$venv"
# The module's build is the project's: its warnings are errors here too.
KARTLO_CMAKE_ARGS="-DKARTLO_WARNINGS_AS_ERRORS=ON" \
  "$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root/python"

# From outside the source tree, so that the installed package is the one imported.
cd "$venv"
KARTLO_TRAIN="$root/build/release/kartlo-train" KARTLO_REQUIRE_TRAIN=1 \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests" "$@"

# The Python examples of the README and docs/python.md run as they stand, from a scratch copy
# of the data they read.
mkdir -p "$venv/docs/build"
cp -r "$root/data" "$venv/docs/"
cd "$venv/docs"
for page in README.md docs/python.md; do
  "$venv/bin/python" - "$root/$page" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for block in re.findall(r"^```python\n(.*?)^```$", text, re.M | re.S):
    exec(compile(block, sys.argv[1], "exec"), {})
PY
done
