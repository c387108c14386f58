#!/usr/bin/env bash
# Builds Kartlo and maps the bundled iris example onto its trained map; then summarises the
# map, redraws the example's pictures in docs/ and writes the page build/iris-report.html.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Kartlo kartlo-inspect
build/release/Kartlo examples/iris-map.net examples/iris.dat build/iris-coordinates.dat
echo "Mapped $(grep -c '^ *[0-9]' build/iris-coordinates.dat || true) rows; result: build/iris-coordinates.dat"
head -n 16 build/iris-coordinates.dat
echo
mkdir -p docs
build/release/kartlo-inspect examples/iris-map.net examples/iris.dat --svg docs/iris \
  --html build/iris-report.html
echo
echo "Pictures: docs/iris-umatrix.svg, docs/iris-hits.svg, docs/iris-labels.svg; page: build/iris-report.html"
