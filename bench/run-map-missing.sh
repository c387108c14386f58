#!/usr/bin/env bash
# kartlo-map --missing=skip on rows with gaps against the same rows whole: ROWS rows of COLUMNS
# uniform values, a share MISSING of the values left empty, mapped on a 20x20 map trained on
# the first 2,000 rows. Reports the wall and user time of each run and the ratio gaps / whole.
#
#   bench/run-map-missing.sh [ROWS [COLUMNS [MISSING]]]     (default: 50000 100 0.01)
#
# Environment: BUILD_DIR (default build/bench).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
rows="${1:-50000}"
columns="${2:-100}"
missing="${3:-0.01}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARTLO_BUILD_TESTS=OFF \
  -DKARTLO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target kartlo-map kartlo-train >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
awk -v rows="$rows" -v columns="$columns" 'BEGIN { srand(7)
  for (r = 0; r < rows; r++) { line = ""
    for (c = 0; c < columns; c++) line = line (c ? "," : "") sprintf("%.4f", rand())
    print line } }' >"$work/whole.csv"
awk -v missing="$missing" 'BEGIN { srand(11); FS = OFS = "," }
  { for (i = 1; i <= NF; i++) if (rand() < missing) $i = ""; print }' "$work/whole.csv" >"$work/gaps.csv"
head -2000 "$work/whole.csv" >"$work/train.csv"
"$build/kartlo-train" "$work/train.csv" --grid 20x20 --init random -o "$work/map.net"

# run FILE: prints "wall user" seconds of kartlo-map --missing=skip on FILE.
run() {
  /usr/bin/time -f "%e %U" "$build/kartlo-map" --missing=skip "$work/map.net" "$1" 2>&1 >/dev/null | tail -1
}
read -r wholeWall wholeUser <<<"$(run "$work/whole.csv")"
read -r gapsWall gapsUser <<<"$(run "$work/gaps.csv")"
awk -v ww="$wholeWall" -v wu="$wholeUser" -v gw="$gapsWall" -v gu="$gapsUser" \
  -v rows="$rows" -v columns="$columns" -v missing="$missing" 'BEGIN {
  printf "%d rows x %d columns, %g missing\n", rows, columns, missing
  printf "whole rows   %7.2f s wall %7.2f s user\n", ww, wu
  printf "with gaps    %7.2f s wall %7.2f s user\n", gw, gu
  printf "ratio        %7.2f wall   %7.2f user\n", gw / (ww > 0 ? ww : 0.01), gu / (wu > 0 ? wu : 0.01) }'
