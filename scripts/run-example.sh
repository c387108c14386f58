#!/usr/bin/env bash
# Builds the five programs, trains the bundled iris example's map and maps the iris
# measurements onto it; then summarises the map (docs/iris-summary.txt), redraws the example's
# pictures in docs/ and writes the page build/iris-report.html.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Kartlo kartlo-train kartlo-map kartlo-convert kartlo-inspect
build/release/kartlo-train examples/iris.dat -o build/iris-map.net --grid 6x6
if cmp -s build/iris-map.net examples/iris-map.net; then
  echo "Trained build/iris-map.net (the same bytes as the bundled examples/iris-map.net)"
else
  echo "Trained build/iris-map.net (it DIFFERS from the bundled examples/iris-map.net)" >&2
fi
build/release/Kartlo build/iris-map.net examples/iris.dat build/iris-coordinates.dat
echo "Mapped $(grep -c '^ *[0-9]' build/iris-coordinates.dat || true) rows; result: build/iris-coordinates.dat"
head -n 16 build/iris-coordinates.dat
echo
mkdir -p docs
build/release/kartlo-inspect examples/iris-map.net examples/iris.dat --svg docs/iris \
  --html build/iris-report.html | tee docs/iris-summary.txt
# The same data on a hexagonal map (examples/iris-hex-map.net) and its pictures.
build/release/kartlo-train examples/iris.dat -o build/iris-hex-map.net --grid 6x6 --lattice hexagonal
cmp -s build/iris-hex-map.net examples/iris-hex-map.net ||
  echo "Trained build/iris-hex-map.net (it DIFFERS from the bundled examples/iris-hex-map.net)" >&2
build/release/kartlo-inspect examples/iris-hex-map.net examples/iris.dat --svg docs/iris-hex >/dev/null
echo
echo "Summary: docs/iris-summary.txt; pictures: docs/iris-umatrix.svg, docs/iris-hits.svg, docs/iris-labels.svg, docs/iris-composition.svg, docs/iris-hex-*.svg; page: build/iris-report.html"
echo "The programs are in build/release: export PATH=\"$PWD/build/release:\$PATH\" puts them on your PATH."
