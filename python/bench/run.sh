#!/usr/bin/env bash
# Installs the Python module into a scratch virtual environment and runs a benchmark of
# python/bench: best_nodes.py (the default; numpy's matrix products on OpenBLAS) or the one
# named first (float32.py: float32 rows against float64).
#
#   python/bench/run.sh [--rows N] [--threads N]
#   python/bench/run.sh float32.py [--threads N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/scripts/ensure-deps.sh" openblas
venv="$(mktemp -d "${TMPDIR:-/tmp}/kartlo-bench.XXXXXX")"
trap 'rm -rf "$venv"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root/python"
cd "$venv"
bench=best_nodes.py
case "${1:-}" in *.py) bench="$1"; shift ;; esac
"$venv/bin/python" "$root/python/bench/$bench" "$@"
