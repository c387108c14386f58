#!/usr/bin/env bash
# Installs the Python module into a scratch virtual environment and runs the best_nodes
# benchmark (python/bench/best_nodes.py), numpy's matrix products on OpenBLAS.
#
#   python/bench/run.sh [--rows N] [--threads N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/scripts/ensure-deps.sh" openblas
venv="$(mktemp -d "${TMPDIR:-/tmp}/kartlo-bench.XXXXXX")"
trap 'rm -rf "$venv"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root/python"
cd "$venv"
"$venv/bin/python" "$root/python/bench/best_nodes.py" "$@"
